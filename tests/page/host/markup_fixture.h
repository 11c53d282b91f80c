#pragma once
// A page host whose pages come from a fake page-file source (texts by file name, delivered at
// once), with the page engine's script and variable hooks installed, and recorders for the
// grid binds, the page functions run and the developer console.
#include <map>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "page/model/dom.h"

class MarkupTest : public HostTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A page file of the three sections, every line ended by CR LF as the page files are.
  static std::string crlfPage(const std::vector<std::string>& script, const std::vector<std::string>& style,
                              const std::vector<std::string>& markup);
  // Opens the file (its text must be in FPageFiles) as the current main page.
  std::shared_ptr<TWebHtml> openPage(const std::string& fileName, const std::string& text);
  // A current page whose markup is the given text, without script or style.
  std::shared_ptr<TWebHtml> openMarkup(const std::string& markup);
  // "label#id" of the live element's children, in order.
  std::vector<std::string> childrenOf(const std::string& id);
  std::vector<std::string> childrenOfRoot();
  // The element in one line: label, id, classes, code styles, events, DC, drag, text.
  std::string describeDom(const std::string& id);
  // The number of elements below the root, all levels.
  int32_t treeSize();
  // Page data from an object text without its braces.
  void setPageData(TWebHtml& page, const std::string& members);

  std::map<std::string, std::string> FPageFiles;
  std::vector<std::string> FBoundGrids;
  std::vector<std::string> FFunctionsRun;
  std::vector<std::string> FConsole;
};
