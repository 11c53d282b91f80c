#pragma once
// Bound pages on the live tree: a current page whose markup is compiled to a binding tree
// and whose data is set from object text, recording setters behind the binding's seams,
// and views of the tree (children's ids, node indexes, classes).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "page/host/binding/bind_mount.h"
#include "page/model/dom.h"

class BindTest : public HostTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Compiles markup into the page's binding tree (ready or not, as the compiler says).
  void compile(const std::string& markup);
  // Replaces the page data with the members of the object text (without braces).
  void setData(const std::string& members);
  TBindRenderStats mount();
  TBindRenderStats patch();

  TDom* dom(const std::string& id);
  // Ids of the children of an element ("" the root), in order.
  std::vector<std::string> childIds(const std::string& id = "");
  std::vector<int32_t> childNodes(const std::string& id = "");
  std::vector<std::string> childTexts(const std::string& id = "");
  std::string classes(const std::string& id);
  // What the setters were given, in order: "id key=value", "input id=value", "text id=value".
  std::vector<std::string> sets();
  void clearSets();

  std::shared_ptr<TWebHtml> page;
  // Called after the input setter stored a value, as a page's change events would run.
  std::function<void(const std::string& domID, const std::string& value)> onInputChanged;
  // The style setter answers the element's id for layout, except for colours.
  bool styleAnswersLayout = true;

 private:
  std::vector<std::string> FSets;
};
