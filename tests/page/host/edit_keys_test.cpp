// The overlay editor's keys: the number rules of numeric inputs and cells typed through the
// real control, Enter and space, compositions of the input method, and where each change goes.
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QMouseEvent>

#include "page/host/edit_fixture.h"
#include "page/model/dom_tree.h"

namespace {

using Lines = std::vector<std::string>;

struct TKeyCase {
  const char* name;
  TInputDataType type;
  const char* start;  // the input's value
  // A length of 0 is a plain caret at selStart. Both are applied after the edit has started, so
  // they override the selection the start leaves behind.
  int selStart, selLength;
  // Typed left to right; "^x" is ctrl+x, "~" a space.
  std::vector<const char*> keys;
  // The control's text after the last key, read before the edit is ended.
  const char* expected;
};

class EditKeysTest : public EditTest {
 protected:
  void typeKeys(const std::vector<const char*>& keys) {
    QWidget* w = edit->FEdit;
    for (const char* k : keys) {
      const QString s = QString::fromUtf8(k);
      // The key code counts on from Key_A and the text is the matching control character, the
      // letter minus 64: "^a" sends Key_A with character 1, "^x" sends Key_X with character 24. A
      // lower-case letter is raised first, since the arithmetic needs 'A' to 'Z'.
      if (s.size() == 2 && s[0] == '^')
        key(w, Qt::Key(Qt::Key_A + (s[1].toUpper().unicode() - 'A')), QString(QChar(s[1].toUpper().unicode() - 64)),
            Qt::ControlModifier);
      else if (s == "~")
        key(w, Qt::Key_Space, " ");
      else
        type(w, s);
    }
  }
};

TEST_F(EditKeysTest, NumberRulesAsTyped) {
  // Whether a sign is refused depends on what the selection would remove. In "1.5" with the point
  // selected, a typed point replaces it; in "12.5" with only the "1" selected, the old point would
  // stay, so the key is refused and the selected "1" survives as well. The clipboard case runs:
  // cut "78", paste it back, select and copy it, type "9" over it, paste behind it, which gives
  // "978".
  const std::vector<TKeyCase> cases = {
      {"float takes digits and one point", dt_float, "", 0, 0, {"1", ".", "5"}, "1.5"},
      {"a second point is refused", dt_float, "1.5", 3, 0, {".", "2"}, "1.52"},
      {"a selected point is replaced", dt_float, "1.5", 1, 1, {"."}, "1.5"},
      {"a selection without the point keeps it", dt_float, "12.5", 0, 1, {"."}, "12.5"},
      {"money takes a point", dt_money, "3", 1, 0, {".", "2", "5"}, "3.25"},
      {"integer refuses the point", dt_Integer, "12", 2, 0, {".", "3"}, "123"},
      {"minus at the start", dt_Integer, "12", 0, 0, {"-"}, "-12"},
      {"minus in the middle is refused", dt_Integer, "12", 1, 0, {"-"}, "12"},
      {"minus over the whole text", dt_Integer, "12", 0, 2, {"-", "4"}, "-4"},
      {"letters are refused", dt_float, "", 0, 0, {"a", "1", "b"}, "1"},
      {"a space loses its character", dt_float, "1", 1, 0, {"~", "2"}, "12"},
      {"= at the start opens a formula", dt_float, "", 0, 0, {"=", "S", "U", "M", "(", "A", "1", "+", "2", ")"},
       "=SUM(A1+2)"},
      {"= elsewhere is refused", dt_float, "12", 2, 0, {"="}, "12"},
      {"a function prefix at the start", dt_float, "", 0, 0, {"$", "k", "m"}, "$km"},
      {"a full-width prefix at the start", dt_float, "", 0, 0, {"＄", "a"}, "＄a"},
      {"a prefix inside a number is refused", dt_float, "12", 1, 0, {"&"}, "12"},
      {"CJK while typing a function name", dt_float, "", 0, 0, {"$", "科", "目"}, "$科目"},
      {"CJK after the bracket is refused", dt_float, "$科目(", 4, 0, {"中", "1", ")"}, "$科目(1)"},
      {"CJK after a full-width bracket is refused", dt_float, "$余额（", 4, 0, {"中"}, "$余额（"},
      {"formula takes a space, not other signs", dt_float, "=A1", 3, 0, {"~", "#", "<", ";", "*", "2"}, "=A1 *2"},
      {"ctrl+a then a digit replaces", dt_float, "12", 2, 0, {"^a", "5"}, "5"},
      {"ctrl+x, ctrl+v and ctrl+c", dt_float, "78", 0, 2, {"^x", "^v", "^a", "^c", "9", "^v"}, "978"},
      {"text inputs have no rules", dt_text, "", 0, 0, {"a", "~", "."}, "a ."},
  };
  for (const TKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The index comes from the address of `c`, so the loop has to take its cases by reference. It
    // gives each case an input of its own, n0, n1 and so on, and no case starts from a value an
    // earlier one left.
    const std::string id = "n" + std::to_string(&c - cases.data());
    addInput(id, c.type, c.start, {100, 100, 200, 30, 0, 0});
    publish();
    startInput(id);
    edit->setSelection(c.selStart, c.selLength);
    typeKeys(c.keys);
    EXPECT_EQ(edit->FEdit->text().toStdString(), c.expected);
    // The edit is ended and its queued work is run before the next case starts its own edit on the
    // same control.
    edit->loseFocus();
    pump();
  }
}

TEST_F(EditKeysTest, NumberRulesOfGridCellsFollowTheCellOrTheColumn) {
  // This cell carries its own type, so the integer rule comes from the cell: of ".7" the point is
  // refused and the "7" replaces the selected "4".
  grid->cells["1,1"] = [] {
    TPageGridCell c{1, 1};
    c.isNull = false;
    c.dataType = dt_Integer;
    c.fontSize = 16;
    return c;
  }();
  addInput("g", dt_text, "", {0, 0, 400, 300, 0, 0}, "excel");
  publish();
  startCell("g_excel_cell_1_1", 1, 1, "4");
  pump();
  type(edit->FEdit, ".7");
  EXPECT_EQ(edit->FEdit->text().toStdString(), "7");  // the whole text was selected
  edit->loseFocus();
  pump();
  // Here the type comes from the column: cell 1,2 gets no entry of its own in this test, and
  // column 2 is set to float. Of "1.x5" the point is kept and only the "x" is refused.
  grid->layui = true;
  grid->colTypes[2] = dt_float;
  startCell("g_excel_cell_1_2", 1, 2, "");
  pump();
  type(edit->FEdit, "1.x5");
  EXPECT_EQ(edit->FEdit->text().toStdString(), "1.5");
}

// A double click takes an amount whole, wherever it lands; in other text it takes a word.
TEST_F(EditKeysTest, ADoubleClickTakesAnAmountWhole) {
  struct TCase {
    const char* start;
    const char* typed;
    const char* expected;
  };
  // What is typed after the double click shows what was selected. "9" alone means that the whole
  // amount went, with its sign, comma and decimals where it has them; "ab x" means that only the
  // word "cd" did.
  const std::vector<TCase> cases = {
      {"123.12", "9", "9"},
      {"-1,234.50", "7", "7"},
      {"ab cd", "x", "ab x"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.start);
    const std::string id = "d" + std::to_string(&c - cases.data());
    addInput(id, dt_text, c.start, {100, 100, 200, 30, 0, 0});
    publish();
    startInput(id);
    pump();
    QLineEdit* line = edit->FEdit;
    // On the text's last character: the decimals of an amount, the second word of a text.
    const QString text = QString::fromUtf8(c.start);
    const QFontMetrics metrics(line->font());
    // The x is the width of the text without its last character plus half of that character, so
    // for "123.12" the click lands in the middle of the final "2". The position is worked out from
    // the control's own font, so it does not depend on the font installed.
    const QPoint end(line->contentsRect().left() + 2 + metrics.horizontalAdvance(text.left(text.size() - 1)) +
                         metrics.horizontalAdvance(text.right(1)) / 2,
                     line->height() / 2);
    QMouseEvent twice(QEvent::MouseButtonDblClick, end, line->mapToGlobal(end), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(line, &twice);
    type(line, c.typed);
    EXPECT_EQ(line->text().toStdString(), c.expected);
    edit->loseFocus();
    pump();
  }
}

TEST_F(EditKeysTest, EnterReachesThePageAndOnlyTheLineEditSwallowsIt) {
  Lines keys;
  // The key and the character arrive by reference, so a handler could change them; these handlers
  // only record them.
  edit->FOnKeyDown = [&](const std::string& vcl, uint16_t& k, char32_t& ch, TShiftState) {
    keys.push_back("down " + vcl + " " + std::to_string(k) + " " + std::to_string(uint32_t(ch)));
  };
  edit->FOnKeyUp = [&](const std::string& vcl, uint16_t& k, char32_t&, TShiftState) {
    keys.push_back("up " + vcl + " " + std::to_string(k));
  };
  addInput("t", dt_text, "ab", {100, 100, 200, 30, 0, 0});
  addInput("g", dt_text, "", {0, 0, 400, 300, 0, 0}, "excel");
  publish();
  startInput("t");
  int returned = 0;
  QObject::connect(edit->FEdit, &QLineEdit::returnPressed, [&returned] { ++returned; });
  key(edit->FEdit, Qt::Key_Return, "\r");
  // The line edit never sees the Enter, so returnPressed stays silent, while the handlers still
  // get both the down and the up.
  EXPECT_EQ(returned, 0);
  EXPECT_EQ(keys, (Lines{"down t 13 0", "up t 13"}));
  edit->loseFocus();
  pump();
  // An element edit of a grid element uses the memo, which keeps its Enter.
  TDomBase gridBase = g_domTree.getDomInSnapshot("g", false).base;
  edit->getFocus(gridBase);
  // An assertion that stops the test, because the keys below go straight to the memo and would
  // prove nothing if another control had been chosen.
  ASSERT_EQ(edit->vclClassify(), 2);
  keys.clear();
  key(edit->FEditMemo, Qt::Key_Return, "\r");
  EXPECT_EQ(keys, (Lines{"down g 13 0", "up g 13"}));
  // The Enter was reported to the handlers and also typed: the memo holds one line break.
  EXPECT_EQ(edit->FEditMemo->toPlainText().toStdString(), "\n");
  EXPECT_FALSE(edit->FEditMemo->isVisible());
}

TEST_F(EditKeysTest, ASpaceIsReportedOnKeyUpHoweverItArrived) {
  Lines ups;
  edit->FOnKeyUp = [&](const std::string&, uint16_t& k, char32_t& ch, TShiftState) {
    ups.push_back(std::to_string(k) + ":" + std::to_string(uint32_t(ch)));
  };
  addInput("t", dt_text, "", {100, 100, 200, 30, 0, 0});
  publish();
  startInput("t");
  // A space may come as key code 32 without a character, or as a character with key code 0. Both
  // forms are passed straight to editKeyDown(), since a real key event would not leave the other
  // half empty.
  for (const auto& [downKey, downChar] : std::vector<std::pair<uint16_t, char32_t>>{{32, 0}, {0, U' '}}) {
    uint16_t k = downKey;
    char32_t ch = downChar;
    edit->editKeyDown(1, k, ch, 0);
    uint16_t upKey = 0;
    char32_t upChar = 0;  // the key-up side saw neither
    edit->editKeyUp(1, upKey, upChar, 0);
    // editKeyUp() was given zeros and fills in both values through its references, so it has to
    // rely on the space remembered from the key down.
    EXPECT_EQ(upKey, 32);
    EXPECT_EQ(upChar, U' ');
  }
  EXPECT_EQ(ups, (Lines{"32:32", "32:32"}));
}

TEST_F(EditKeysTest, ACompositionKeepsKeysAndChangesAwayUntilItsCommit) {
  int downs = 0;
  edit->FOnKeyDown = [&](const std::string&, uint16_t&, char32_t&, TShiftState) { ++downs; };
  addInput("t", dt_text, "", {100, 100, 200, 30, 0, 0});
  publish();
  startInput("t");
  clearTrace();
  preedit(edit->FEdit, "ni");
  EXPECT_TRUE(edit->isImeComposing());
  // During a composition an arrow key belongs to the input method, so FOnKeyDown must not be
  // called and the unfinished "ni" must not be posted.
  key(edit->FEdit, Qt::Key_Left);
  EXPECT_EQ(downs, 0);
  EXPECT_EQ(traced(), Lines{});
  commit(edit->FEdit, "你");
  EXPECT_FALSE(edit->isImeComposing());
  EXPECT_EQ(edit->editInfo().text, "你");
  // The commit posts once, with the final text; none of the composed letters reach the page.
  EXPECT_EQ(traced(), (Lines{"post setInputValue t key= [你] |TDomEdit.selfEditChangeTracking|"}));
}

TEST_F(EditKeysTest, EachKeystrokeReachesTheCellOrPostsTheInputValue) {
  Lines changed;
  edit->FOnEditChanged = [&](TDomBase& dom, THtmlVcl& vcl, const std::string& value) {
    changed.push_back(dom.ID + " " + vcl.ID + " " + value);
  };
  addInput("g", dt_text, "", {0, 0, 400, 300, 0, 0}, "excel");
  addInput("t", dt_text, "", {100, 100, 200, 30, 0, 0});
  addInput("d_asset_name", dt_text, "", {100, 200, 200, 30, 0, 0});
  publish();
  startCell("g_excel_cell_2_3", 2, 3, "");
  // Runs the work queued by the cell start, so that clearTrace() removes its lines and the trace
  // below holds only the keystrokes.
  pump();
  clearTrace();
  type(edit->FEdit, "ab");
  // Each keystroke sends the whole text so far, not just the new character: "a", then "ab". The
  // host handler sees the same two values.
  EXPECT_EQ(traced(), (Lines{"grid set 2,3 a", "grid set 2,3 ab"}));
  EXPECT_EQ(changed, (Lines{"g g_excel_cell_2_3 a", "g g_excel_cell_2_3 ab"}));
  edit->loseFocus();
  pump();
  startInput("t");
  clearTrace();
  changed.clear();
  type(edit->FEdit, "x");
  EXPECT_EQ(traced(), (Lines{"post setInputValue t key= [x] |TDomEdit.selfEditChangeTracking|"}));
  EXPECT_EQ(changed, Lines{});  // only a few named inputs tell the host
  edit->loseFocus();
  pump();
  startInput("d_asset_name");
  changed.clear();
  type(edit->FEdit, "y");
  // For this named input the host is told as well, and the element and the control carry the same
  // id.
  EXPECT_EQ(changed, (Lines{"d_asset_name d_asset_name y"}));
}

// Wide characters committed over the cell's selected text: more bytes than the text they
// replace, fewer characters. The cell takes them, and the change is tracked without a throw.
TEST_F(EditKeysTest, AWideCommitOverASelectedCellTextReachesTheCell) {
  addInput("g", dt_text, "", {0, 0, 400, 300, 0, 0}, "excel");
  publish();
  startCell("g_excel_cell_2_3", 2, 3, "300.00");
  pump();
  // The text is set and selected explicitly, so the commit is certain to replace all of it. The
  // pump() and clearTrace() that follow drop whatever this preparation recorded.
  edit->FEdit->setText("300.00");
  edit->FEdit->selectAll();
  pump();
  clearTrace();
  // Four full-width digits take three bytes each in UTF-8, 12 bytes against the 6 of "300.00", yet
  // they are 4 characters against 6. Tracking that mixed byte and character lengths would go wrong
  // here.
  commit(edit->FEdit, QString::fromUtf8("１０００"));
  EXPECT_EQ(edit->editInfo().text, "１０００");
  // The cell is written once with the finished text; the removal of the selected "300.00" does not
  // show up as a separate empty write.
  EXPECT_EQ(traced(), (Lines{"grid set 2,3 １０００"}));
}

}  // namespace
