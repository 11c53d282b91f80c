// The services the main window takes from subsystems outside it.
#include <gtest/gtest.h>

#include "app/window/main_window_services.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "page/model/page_hooks.h"

namespace {

TEST(MainWindowServices, LayoutRefreshQueuesALayoutPassOfTheCurrentPage) {
  std::vector<std::pair<TSytleChangeLinkMode, std::string>> queued;
  ResetPageModelHooks();
  // With a host reported as present, the missing page is what keeps the first call from queuing
  // anything.
  g_pageModelHooks.hostExists = [] { return true; };
  // The recorder captures queued by reference and, like the page hook below, must not be called
  // once this test has returned.
  g_pageModelHooks.addOneStyleChangeNodeByDomID = [&](const std::string&, const std::string&, const std::string&,
                                                      TSytleChangeLinkMode mode, const std::string& logText) {
    queued.emplace_back(mode, logText);
  };
  const TMainWindowServices services = DefaultMainWindowServices();
  ASSERT_TRUE(services.updateCurHtmlLayout);
  services.updateCurHtmlLayout();  // no page: nothing
  EXPECT_TRUE(queued.empty());
  std::shared_ptr<TWebHtml> page = TWebHtml::Create();
  // From here the same service call finds a page, so exactly one request is expected, carrying the
  // account mode and the log text.
  PageEngineHooks().host.CurHtml = [&page] { return page; };
  services.updateCurHtmlLayout();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].first, scm_account);
  EXPECT_EQ(queued[0].second, "TWebHtml.UpdateCurHtml");
  ResetPageEngineHooks();
  ResetPageModelHooks();
}

}  // namespace
