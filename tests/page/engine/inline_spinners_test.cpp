// Inline spinners of a page: starting and holding, finding a spinner by its id or by its
// element, and the click token of the handler running on each thread.
#include "page/engine/dispatch_fixture.h"

namespace {

using Lines = std::vector<std::string>;

class InlineSpinnersTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    PageEngineHooks().host.startInlineProgress = [this](TWebHtml& owner, const std::string& id, int32_t size) {
      trace("start " + id + " " + std::to_string(size) + (&owner == page.get() ? "" : " other page"));
      return startAnswer;
    };
  }
  uint64_t startAnswer = 900;
};

TEST_F(InlineSpinnersTest, BeginStartsAHeldSpinnerWithItsText) {
  EXPECT_EQ(page->beginDomLoading("save", "保存中"), 900u);
  EXPECT_EQ(page->beginDomLoading("save", ""), 900u);
  EXPECT_EQ(page->beginDomLoading("", "x"), 0u);
  startAnswer = 0;  // the host found no element
  EXPECT_EQ(page->beginDomLoading("gone", "x"), 0u);
  EXPECT_EQ(events(), (Lines{"start save 18", "text 900 保存中", "hold 900", "start save 18", "hold 900",
                             "start gone 18"}));
  PageEngineHooks().host.startInlineProgress = nullptr;  // no host
  EXPECT_EQ(page->beginDomLoading("save", "x"), 0u);
}

TEST_F(InlineSpinnersTest, HoldTextAndEndFindTheSpinnerByIdOrByElement) {
  spinners["btnsave"] = 77;
  struct TCase {
    const char* arg;
    const char* id;  // "" nothing found
  } cases[] = {{"12345", "12345"},        {"18446744073709551615", "18446744073709551615"},
               {"BtnSave", "77"},         {"btnsave", "77"},
               {"18446744073709551616", ""},  // beyond 64 bits: an element id, and none has it
               {"12a", ""},               {"-5", ""},
               {" 12", ""},               {"0", ""},
               {"", ""},                  {"other", ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.arg);
    clearTrace();
    page->holdDomLoading(c.arg);
    page->setDomLoadingText(c.arg, "t");
    page->endDomLoading(c.arg);
    const std::string id = c.id;
    EXPECT_EQ(events(), id.empty() ? Lines{} : (Lines{"hold " + id, "text " + id + " t", "end " + id}));
  }
  // Another page's spinner on an element of the same id is not this page's.
  std::shared_ptr<TWebHtml> other = TWebHtml::Create();
  clearTrace();
  other->endDomLoading("btnsave");
  EXPECT_FALSE(other->isDomLoading("btnsave"));
  EXPECT_TRUE(page->isDomLoading("BTNSAVE"));
  EXPECT_EQ(events(), Lines{});
  PageEngineHooks().input = TPageEngineHooks::TInput();
  page->holdDomLoading("12");
  page->endDomLoading("btnsave");
  EXPECT_FALSE(page->isDomLoading("btnsave"));
  EXPECT_EQ(events(), Lines{});
}

TEST_F(InlineSpinnersTest, AttachAddsAPendingReleaseOnlyForARunningClick) {
  page->attachCurrentClickLoading();
  EXPECT_EQ(page->currentClickLoadingToken(), 0u);
  page->runState().FCurrentClickLoadingToken = 31;
  EXPECT_EQ(page->currentClickLoadingToken(), 31u);
  page->attachCurrentClickLoading();
  EXPECT_EQ(events(), (Lines{"pending 31"}));
}

}  // namespace
