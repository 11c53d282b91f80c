// The date picker: box sizes, the date read from the value, the nav date, the views and
// their clicks, the values written back, its hit regions and its painting. "Now" is
// 2026-12-12 09:30:15.
#include <QPainter>

#include <thread>

#include "page/engine/picker_fixture.h"
#include "runtime/number_text.h"

namespace {

// Opens the picker on inputs of several data types, clicks it by region id and checks the view
// mode, nav date, queued commands, hit regions and pixels. The picker works from the tree's
// snapshot, so an input is filled in before the snapshot is taken. Until a click sets a nav date,
// the shown date comes from the input's value, or from today when that is blank. Clicks on years,
// months, days and OK need the regions of a drawn and published frame. Values are not written to
// the element directly but queued as commands, which the fixture lets a test read step by step.
constexpr QRgb kCellBack = 0xFFEEEEEEu;

class DatePickerTest : public PickerTest {
 protected:
  // A date input at (10, 5), 300 wide: its picker opens at (10, 35).
  TDom* dateInput(const std::string& id, TInputDataType type, const std::string& value) {
    TDom* d = input(id, type, 10, 5, 300, 30);
    d->base.FInputValue = value;
    TInputStyle& in = d->drawStyle.FInput;
    // Normal, hovered and checked cells get different colours, and the box a fourth, so one pixel
    // tells a cell's state.
    in.item_background_color = kCellBack;
    in.item_background_color_over = kBlue;
    in.item_background_color_check = kGreen;
    in.picker_background_color = kWhite;
    // Has to come after the value and colours are set, or the picker would work from a snapshot
    // without them.
    g_domTree.TakeSnapshot();
    return d;
  }
  void open(TDom* d) { page->NeedDrawDomPicker(true, ppit_datetime, d); }
  // Draws and publishes the regions, as a frame does before the user clicks.
  void frame() {
    drawPicker();
    publish();
  }
  // The stored numbers are printed only when the nav date is valid, so leftovers of an earlier
  // date can't slip into a comparison.
  std::string nav() {
    const TPickerPaintInfo p = state();
    return "mode=" + std::to_string(p.datatimeShowMode) + " nav=" +
           (p.navValid ? std::to_string(p.navYear) + "-" + std::to_string(p.navMonth) + "-" +
                             std::to_string(p.navDay)
                       : std::string("invalid")) +
           (p.enabled ? "" : " closed");
  }
  // The commands queued since the last call, one line each.
  std::vector<std::string> newCommands() {
    // The fixture's command list is never shortened here; FSeen marks how far it has been read.
    // Calling this and dropping the result skips the commands of the setup.
    std::vector<std::string> out;
    const std::vector<TQueuedCommand> all = commands();
    for (size_t i = FSeen; i < all.size(); ++i) {
      const TQueuedCommand& c = all[i];
      const char* mode = c.mode == scm_setInputValue       ? "setInputValue"
                         : c.mode == scm_pickerRepaint     ? "pickerRepaint"
                         : c.mode == scm_pickerOpenOrClose ? "pickerOpenOrClose"
                                                           : "other";
      out.push_back(std::string(mode) + " " + c.domID + " [" + c.value + "] " + c.logText);
    }
    FSeen = all.size();
    return out;
  }
  static std::string areaText(const THtmlVcl& v) {
    // Fifteen digits show the float as it is stored, so a third of 245 reads 81.6666641235352.
    return FloatToText15(v.area.left) + "," + FloatToText15(v.area.top) + " " + FloatToText15(v.area.width) + "x" +
           FloatToText15(v.area.height);
  }
  size_t FSeen = 0;
};

TEST_F(DatePickerTest, TheBoxFollowsTheDataType) {
  struct TCase {
    TInputDataType type;
    float width, height;
    int mode;
  };
  // The row order matters: dt_text has no size of its own and shows the 115 by 216 left by dt_time
  // before it.
  const TCase cases[] = {{dt_datetime, 370, 272, 0}, {dt_date, 265, 272, 0}, {dt_month, 265, 216, 1},
                         {dt_time, 115, 216, 0}, {dt_text, 115, 216, 0}};  // other types keep the size
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.type));
    TDom* d = dateInput("t" + std::to_string(n++), c.type, "2024-03-15");
    open(d);
    const TPickerPaintInfo p = state();
    EXPECT_EQ(p.pickerWidth, c.width);
    EXPECT_EQ(p.pickerHeight, c.height);
    EXPECT_EQ(p.Maxheight, int32_t(c.height));
    EXPECT_EQ(p.datatimeShowMode, c.mode);
    // Opening sets no nav date, even for an input with a readable value.
    EXPECT_FALSE(p.navValid);
    page->NeedDrawDomPicker(false, ppit_datetime, d);
  }
}

TEST_F(DatePickerTest, TheValueIsReadIntoYearMonthAndDay) {
  struct TCase {
    const char* value;
    bool result;
    int32_t year, month, day;
  };
  // Each part falls back on its own to today's: "2024-13-40" keeps 2024 and 40 but takes month 12.
  // The result is false only for blank text, so "abc" gives true with today's date.
  const TCase cases[] = {
      {"", false, 2026, 12, 12},
      {"   ", false, 2026, 12, 12},
      {"2024-03-15", true, 2024, 3, 15},
      {"2024/3/5 10:20:30", true, 2024, 3, 5},
      {"1999-05-06", true, 2026, 5, 6},   // a year outside 2000..3000 gives today's
      {"3001-02-03", true, 2026, 2, 3},
      {"2024-13-40", true, 2024, 12, 40},  // the month falls back, any day above 0 is taken
      {"2024-00-00", true, 2024, 12, 12},
      {"2024年5月", true, 2024, 5, 12},
      {"abc", true, 2026, 12, 12},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.value);
    TDom d;
    d.base.FInputValue = c.value;
    // The zeros show that the parts are filled in even when the result is false.
    int32_t y = 0, m = 0, day = 0;
    EXPECT_EQ(TWebHtml::parseInputDateParts(d, y, m, day), c.result);
    EXPECT_EQ(std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(day),
              std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
  }
}

TEST_F(DatePickerTest, TheNavDateIsKeptValid) {
  struct TCase {
    int32_t year, month, day;
    const char* stored;
  };
  // The year is clamped to 2000..3000, but a month outside 1..12 becomes January, so 13 gives 1
  // and not 12. The day is then fitted to that month: 30 February 2024 becomes the 29th, and 0 or
  // less becomes 1.
  const TCase cases[] = {
      {2024, 1, 31, "2024-1-31"}, {2024, 4, 31, "2024-4-30"},  {2024, 2, 30, "2024-2-29"},
      {2023, 2, 29, "2023-2-28"}, {1999, 5, 5, "2000-5-5"},     {3001, 12, 31, "3000-12-31"},
      {2024, 0, 5, "2024-1-5"},   {2024, 13, 5, "2024-1-5"},    {2024, 6, 0, "2024-6-1"},
      {2024, 6, -3, "2024-6-1"},
  };
  for (const TCase& c : cases) {
    page->setPickerNavDate(c.year, c.month, c.day);
    EXPECT_EQ(nav(), std::string("mode=0 nav=") + c.stored + " closed");
  }
}

TEST_F(DatePickerTest, NavigationStopsAt2000And3000AndKeepsTheDayInTheMonth) {
  struct TCase {
    const char* value;
    std::vector<const char*> clicks;
    const char* shown;
  };
  // A day cut to fit a short month is not restored: 31 March goes to 30 April and then to 30 May.
  // At either end of the range both the month and the year button leave the date alone.
  const TCase cases[] = {
      {"2000-01-15", {"monthsub", "yearsub"}, "2000-1-15"},
      {"3000-12-15", {"monthadd", "yearadd"}, "3000-12-15"},
      {"2024-03-31", {"monthadd"}, "2024-4-30"},
      {"2024-03-31", {"monthadd", "monthadd"}, "2024-5-30"},
      {"2024-01-10", {"monthsub"}, "2023-12-10"},
      {"2024-12-10", {"monthadd"}, "2025-1-10"},
      {"2024-02-29", {"yearadd"}, "2025-2-28"},
      {"", {"yearsub"}, "2025-12-12"},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string id = "n" + std::to_string(n++);
    open(dateInput(id, dt_date, c.value));
    // No frame is drawn first: the four arrow buttons work without registered regions.
    for (const char* click : c.clicks) page->clickPickerDatetimeButton(id + "_picker_datetime_" + click);
    EXPECT_EQ(nav(), std::string("mode=0 nav=") + c.shown);
  }
  // All eight opens together leave one command, that of the first.
  EXPECT_EQ(commands().size(), 1u) << "navigation queues nothing; the picker stayed open from input to input";
}

TEST_F(DatePickerTest, TheViewsFollowTheClicks) {
  TDom* d = dateInput("d", dt_date, "2024-03-31");
  open(d);
  // Drops the command queued by the open, so the trace starts with the first click.
  newCommands();
  std::vector<std::string> trace{nav()};
  // The frame comes after the click and its trace, so the next step finds the regions of the view
  // this click led to.
  auto step = [&](const std::function<void()>& click) {
    click();
    trace.push_back(nav());
    for (const std::string& c : newCommands()) trace.push_back("  " + c);
    frame();
  };
  frame();
  step([&] { page->clickPickerDatetimeButton("d_picker_datetime_yeartext"); });
  step([&] { page->clickPickerDatetimeYear("d_picker_datetime_year_2020"); });
  step([&] { page->clickPickerDatetimeMonth("d_picker_datetime_month_4"); });
  step([&] { page->clickPickerDatetimeButton("d_picker_datetime_monthtext"); });
  step([&] { page->clickPickerDatetimeMonth("d_picker_datetime_month_2"); });
  // The number in the id is a grid cell counted from 0 at the first Sunday, not a day. The 1st
  // lies in cell 6, so cell 20 is day 20 - 6 + 1 = 15.
  step([&] { page->clickPickerDatetimeDay("d_picker_datetime_day_20"); });  // 1 February 2020 is a Saturday
  step([&] { page->clickPickerDatetimeButton("d_picker_datetime_monthadd"); });
  step([&] { page->clickPickerDatetimeButton("d_picker_datetime_date_ok"); });
  // Switching to the year or month list queues a repaint and leaves the nav date alone. Picking a
  // year or month moves only the nav date, starting from the value's 31 March, so April gives the
  // 30th and February 2020 the 29th. On a date input, only a day or OK writes the value, and OK
  // also closes.
  EXPECT_EQ(trace, (std::vector<std::string>{
                       "mode=0 nav=invalid",
                       "mode=2 nav=invalid",
                       "  pickerRepaint d [] TWebHtml.clickPickerDatetimeButton A",
                       "mode=1 nav=2020-3-31",
                       "mode=0 nav=2020-4-30",
                       "mode=1 nav=2020-4-30",
                       "  pickerRepaint d [] TWebHtml.clickPickerDatetimeButton B",
                       "mode=0 nav=2020-2-29",
                       "mode=0 nav=2020-2-15",
                       "  setInputValue d [2020-02-15] TWebHtml.setInputValue",
                       "mode=0 nav=2020-3-15",
                       "mode=0 nav=2020-3-15 closed",
                       "  setInputValue d [2020-03-15] TWebHtml.setInputValue",
                       "  pickerOpenOrClose d [] TWebHtml.EditHide close ",
                   }));
}

TEST_F(DatePickerTest, NowKeepsThePickerOpenAndClearClosesIt) {
  open(dateInput("d", dt_date, "2024-03-31"));
  newCommands();
  // Now and clear are accepted without a drawn frame, unlike OK.
  page->clickPickerDatetimeButton("d_picker_datetime_date_now");
  EXPECT_EQ(nav(), "mode=0 nav=2026-12-12");
  EXPECT_EQ(newCommands(), (std::vector<std::string>{"setInputValue d [2026-12-12] TWebHtml.setInputValue"}));
  page->clickPickerDatetimeButton("d_picker_datetime_date_clear");
  // Clearing also drops the nav date, so the next open starts from the input's value again.
  EXPECT_EQ(nav(), "mode=0 nav=invalid closed");
  EXPECT_EQ(newCommands(), (std::vector<std::string>{"setInputValue d [] TWebHtml.setInputValue",
                                                     "pickerOpenOrClose d [] TWebHtml.EditHide close "}));
}

// Confirming or clearing a date is a close like any other: the page's close functions run,
// with the value the element holds until the queued change lands.
TEST_F(DatePickerTest, OkAndClearRunThePagesCloseFunctions) {
  page->compileScript("function OnPickerClose(a,b){\r\nx=1;\r\n}\r\nfunction OnPickerClose_d(a){\r\nx=1;\r\n}", false);
  for (const char* button : {"d_picker_datetime_date_ok", "d_picker_datetime_date_clear"}) {
    SCOPED_TRACE(button);
    open(dateInput("d", dt_date, "2024-03-31"));
    frame();
    // Forgets the calls made so far, so only those of the click are compared.
    clearTrace();
    page->clickPickerDatetimeButton(button);
    EXPECT_FALSE(state().enabled);
    EXPECT_EQ(calls(), (std::vector<std::string>{"onpickerclose(d,2024-03-31)", "onpickerclose_d(2024-03-31)"}));
    // The next round makes an input with the same id, so this one has to go first.
    g_domTree.deleteChildNodeAndSelf("d");
  }
}

TEST_F(DatePickerTest, ClicksOnRegionsNoLongerRegisteredDoNothing) {
  open(dateInput("d", dt_date, "2024-03-31"));
  newCommands();
  // The picker is open but no frame was drawn, so none of these ids has a region, and neither the
  // nav date nor the queue may change.
  page->clickPickerDatetimeYear("d_picker_datetime_year_2020");
  page->clickPickerDatetimeMonth("d_picker_datetime_month_4");
  page->clickPickerDatetimeDay("d_picker_datetime_day_20");
  page->clickPickerDatetimeButton("d_picker_datetime_date_ok");
  EXPECT_EQ(nav(), "mode=0 nav=invalid");
  EXPECT_TRUE(newCommands().empty());
  // Nor does a click while the input is gone from the snapshot.
  g_domTree.deleteChildNodeAndSelf("d");
  // The delete reaches the picker only with a new snapshot. The year button is used because it
  // needs no region, so the missing input alone has to stop it.
  g_domTree.TakeSnapshot();
  page->clickPickerDatetimeButton("d_picker_datetime_yearadd");
  EXPECT_EQ(nav(), "mode=0 nav=invalid");
}

TEST_F(DatePickerTest, AMonthInputTakesItsValueFromTheMonthView) {
  open(dateInput("m", dt_month, ""));
  EXPECT_EQ(nav(), "mode=1 nav=invalid");
  frame();
  newCommands();
  page->clickPickerDatetimeMonth("m_picker_datetime_month_7");
  // Year and day come from today because the value is empty. The view stays on the months and the
  // picker stays open, while the written value leaves out the day and pads the month.
  EXPECT_EQ(nav(), "mode=1 nav=2026-7-12");
  EXPECT_EQ(newCommands(), (std::vector<std::string>{"setInputValue m [2026-07] TWebHtml.setInputValue"}));
}

TEST_F(DatePickerTest, OkOnADateTimeInputStoresTheTimeOfDayOfNow) {
  open(dateInput("dt", dt_datetime, "2024-02-10 08:00:00"));
  frame();
  newCommands();
  // No nav date was set, so the day comes from the value, 2024-02-10, but its 08:00:00 is replaced
  // by the current time.
  page->clickPickerDatetimeButton("dt_picker_datetime_date_ok");
  EXPECT_EQ(newCommands(), (std::vector<std::string>{"setInputValue dt [2024-02-10 09:30:15] TWebHtml.setInputValue",
                                                     "pickerOpenOrClose dt [] TWebHtml.EditHide close "}));
}

TEST_F(DatePickerTest, TheYearViewListsTwentyOneYearsInRowsOfThree) {
  open(dateInput("d", dt_date, "2024-03-31"));  // March 2024 has six week rows
  page->clickPickerDatetimeButton("d_picker_datetime_yeartext");
  drawPicker();
  std::vector<std::string> years;
  // The underscore at the end of the prefix keeps out the year buttons, and 23 is the prefix's
  // length, which leaves the bare year.
  for (const std::string& id : regionIDs())
    if (id.rfind("d_picker_datetime_year_", 0) == 0) years.push_back(id.substr(23));
  ASSERT_EQ(years.size(), 21u);
  // The list runs from ten years before the shown year to ten after it.
  EXPECT_EQ(years.front(), "2014");
  EXPECT_EQ(years.back(), "2034");
  // The box is 265 wide with a margin of 10 on both sides, which leaves 245 for three columns.
  // 2017 is the fourth year, so it starts the second row, 28 lower.
  EXPECT_EQ(areaText(region("d_picker_datetime_year_2014")), "20,73 81.6666641235352x28");
  EXPECT_EQ(areaText(region("d_picker_datetime_year_2017")), "20,101 81.6666641235352x28");
  EXPECT_EQ(region("d_picker_datetime_year_2017").value[1], "2017");
  EXPECT_EQ(region("d_picker_datetime_year_2017").vclClassify, hvc_input_datetime_year);
  // 2024 is entry 10, counted from 0: row 3, column 1, with its corner near (101.7, 157). The
  // probe lies just inside that corner to stay off the text; the next one does the same in 2023's
  // cell.
  EXPECT_EQ(px(image, 105, 160), kGreen) << "the shown year is marked";
  EXPECT_EQ(px(image, 24, 160), kCellBack);
}

TEST_F(DatePickerTest, TheHitRegionsOfTheDayView) {
  open(dateInput("d", dt_date, "2024-03-15"));
  drawPicker();
  std::vector<std::string> table;
  int days = 0;
  for (const std::string& id : regionIDs()) {
    if (id.rfind("d_picker_datetime_day_", 0) == 0) {
      ++days;
      continue;
    }
    const THtmlVcl v = region(id);
    // The leading "d" of the id is cut off, which leaves the part shared by all inputs.
    table.push_back(id.substr(1) + " " + std::to_string(int(v.vclClassify)) + " " + areaText(v));
  }
  const std::string box = std::to_string(int(hvc_input_datetime_pickerbox));
  const std::string button = std::to_string(int(hvc_input_datetime_button));
  // Arrows 25 wide stand at both ends, and the 145 between them is split 70 to 30 between year and
  // month: 101.5 and 43.5. The footer buttons are 40 wide and end at 265, the right margin.
  EXPECT_EQ(table, (std::vector<std::string>{
                       "_picker_datetime_pickerbox " + box + " 10,35 265x272",
                       "_picker_datetime_yearsub " + button + " 20,40 25x28",
                       "_picker_datetime_monthsub " + button + " 45,40 25x28",
                       "_picker_datetime_monthadd " + button + " 215,40 25x28",
                       "_picker_datetime_yearadd " + button + " 240,40 25x28",
                       "_picker_datetime_yeartext " + button + " 70,40 101.5x28",
                       "_picker_datetime_monthtext " + button + " 171.5,40 43.5x28",
                       "_picker_datetime_date_clear " + button + " 145,274 40x28",
                       "_picker_datetime_date_now " + button + " 185,274 40x28",
                       "_picker_datetime_date_ok " + button + " 225,274 40x28",
                   }));
  EXPECT_EQ(days, 31) << "only the shown month's days";
  EXPECT_TRUE(region("d_picker_datetime_day_4").ID.empty()) << "29 February";
  const THtmlVcl first = region("d_picker_datetime_day_5");  // 1 March 2024 is a Friday
  EXPECT_EQ(first.vclClassify, hvc_input_datetime_day);
  // Cells are 35 by 28 and start at (20, 101), so cell 5 is at 20 + 5 * 35 = 195. Cell 19, two
  // rows down in the same column, is at y 157.
  EXPECT_EQ(areaText(first), "195,101 35x28");
  // The first value is the cell number and the second the day of the month.
  EXPECT_EQ(first.value[0], "5");
  EXPECT_EQ(first.value[1], "1");
  EXPECT_EQ(areaText(region("d_picker_datetime_day_19")), "195,157 35x28");
}

TEST_F(DatePickerTest, MarkedHoveredAndDisabledDaysAndTheFooter) {
  open(dateInput("d", dt_date, "2024-03-15"));
  drawPicker();
  EXPECT_EQ(px(image, 198, 160), kGreen) << "15 March, the value";
  // 20 March is cell 24: row 3, column 3, with its corner at (125, 185). The probe is 3 pixels
  // inside it.
  EXPECT_EQ(px(image, 128, 188), kCellBack) << "20 March";
  EXPECT_EQ(px(image, 23, 104), 0xFFFFFFFFu) << "a February day";
  bool footer = false;
  for (const TFakeTextCall& r : text->engine().renders())
    for (const TFakeTextLine& l : r.lines) footer |= l.text == "2024-03-15" && r.settings.font.size == 14;
  EXPECT_TRUE(footer);

  // The middle of that cell; only its colour may change, and the checked day stays green.
  hover(142, 199);  // 20 March
  drawPicker();
  EXPECT_EQ(px(image, 128, 188), kBlue);
  EXPECT_EQ(px(image, 198, 160), kGreen);

  // An empty input shows today's month with today marked and no value line.
  page->NeedDrawDomPicker(false, ppit_datetime, g_domTree.findDomInTree("d"));
  open(dateInput("e", dt_date, ""));
  // Forgets the first picker's text, or its value line would be taken for a footer of this one.
  text->engine().clearCalls();
  drawPicker();
  // 1 December 2026 is a Tuesday, cell 2, so the 12th is cell 13: row 1, last column, with its
  // corner at (230, 129).
  EXPECT_EQ(px(image, 233, 132), kGreen) << "12 December 2026";
  bool anyFooter = false, december = false;
  for (const TFakeTextCall& r : text->engine().renders())
    for (const TFakeTextLine& l : r.lines) {
      anyFooter |= r.settings.font.size == 14;
      december |= l.text == "12月";
    }
  EXPECT_FALSE(anyFooter);
  EXPECT_TRUE(december);
}

// The draw thread takes the picker lock for every frame: no command may be queued (the
// host's queue may wait) while a handler still holds it.
TEST_F(DatePickerTest, CommandsAreQueuedWithThePickerLockReleased) {
  std::vector<std::string> held;
  stateNote = [&] {
    bool free = false;
    // The probe needs a second thread: a recursive lock would let its owner in again, and an owner
    // may not try a plain mutex it already holds.
    std::thread other([&] {
      if (page->FPickerLock.try_lock()) {
        free = true;
        page->FPickerLock.unlock();
      }
    });
    // Joining first makes the result final before it is read.
    other.join();
    if (!free) held.push_back(commands().back().logText);
    return std::string();
  };
  TDom* d = dateInput("d", dt_date, "2024-03-31");
  open(d);
  frame();
  page->clickPickerDatetimeButton("d_picker_datetime_yeartext");
  page->clickPickerDatetimeButton("d_picker_datetime_monthtext");
  // Registers the month cells; without it the next click would do nothing and the lock would go
  // untested on that path.
  frame();
  page->clickPickerDatetimeMonth("d_picker_datetime_month_5");
  frame();
  page->clickPickerDatetimeDay("d_picker_datetime_day_10");
  page->clickPickerDatetimeButton("d_picker_datetime_date_now");
  frame();
  page->clickPickerDatetimeButton("d_picker_datetime_date_ok");
  open(d);
  page->clickPickerDatetimeButton("d_picker_datetime_date_clear");
  // Two opens, two repaints, one value each from the day and from now, and a value and a close
  // each from OK and clear. The count shows that none of these clicks was silently ignored.
  EXPECT_EQ(commands().size(), 10u);
  // The message is built only on failure, when the list has a first entry.
  EXPECT_TRUE(held.empty()) << held.front();
  // The hook refers to locals of this test, so it has to be removed before they go.
  stateNote = nullptr;
}

}  // namespace
