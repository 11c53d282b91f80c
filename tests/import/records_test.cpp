// Messages, the book's clearing, the layout's role columns and the import's containers.
#include <gtest/gtest.h>

#include "import/excel_ac_parser.h"
#include "import/import_records.h"
#include "import/import_text.h"

namespace {

// Fills the parser, its book and its containers by hand, with no workbook, runs one operation on
// them and compares what is left. Messages go in through the book and come back through errorsOf,
// which copies them in stored order, and messagesOf, which joins their texts, so order and number
// are checked in one comparison. The account tests change the list through the container but look
// records up through the parser, so a key that was not kept up shows as a wrong position. The
// remaining tests cover the layout's column fields, text formatting and escaping, and what the two
// clearing calls keep.
std::vector<TExcelACParseError> errorsOf(TExcelACBook& ABook) {
  std::vector<TExcelACParseError> out;
  TExcelACParseError e;
  for (int32_t i = 0; i < ABook.Errors.Count(); ++i)
    if (ABook.Errors.TryGetItem(i, e)) out.push_back(e);
  return out;
}

// Each text is closed by a semicolon, so a lost, doubled or misplaced message changes the string;
// an empty list gives an empty string.
std::string messagesOf(TExcelACBook& ABook) {
  std::string s;
  for (const TExcelACParseError& e : errorsOf(ABook)) s += e.Message + ";";
  return s;
}

// Parent link and leaf flag stay at the record's defaults; a test that needs them sets them on the
// returned copy before adding it.
TExcelACAccount account(int32_t AId, const std::string& ACode, const std::string& AName = "") {
  TExcelACAccount a;
  a.Id = AId;
  a.Code = ACode;
  a.Name = AName;
  return a;
}

}  // namespace

TEST(ImportMessages, FiledByLevelErrorsFirstAndCountedForMustFix) {
  TExcelACParser p;
  TExcelACBook& b = p.FBook;
  // The levels go in mixed, hint, error, auto, error, so that plain appending would fail the order
  // check below. The arguments are sheet, first row, column, last row, level, category and text.
  b.AddError("", 0, 0, 0, aelHint, 4, "h1");
  b.AddError("S", 3, 2, 5, aelError, 5, "e1");
  b.AddError("", 0, 0, 0, aelAuto, 42, "a1");
  b.AddError("", 0, 0, 0, aelError, 1, "e2");
  // Errors stand first, then hints, then automatic notes, and messages of one level keep their
  // order of arrival: e2 is filed last but lands at position 1, behind e1.
  EXPECT_EQ(messagesOf(b), "e1;e2;h1;a1;");
  EXPECT_EQ(b.MustFixErrorCount, 2);
  EXPECT_TRUE(p.HasMustFixErrors());
  const TExcelACParseError first = errorsOf(b)[0];
  EXPECT_EQ(first.Ref.SheetName, "S");
  EXPECT_EQ(first.Ref.Row, 3);
  EXPECT_EQ(first.Ref.Col, 2);
  EXPECT_EQ(first.Ref.RowEnd, 5);
  EXPECT_EQ(first.Category, 5);
  EXPECT_FALSE(first.Handled);

  // Filing stays in order when messages were removed or the list emptied behind its back.
  b.DeleteError(0);
  // With e1 gone the list is e2;h1;a1. h2 belongs at position 2, between h1 and a1; a boundary
  // still counting two errors would put it one place too far.
  b.AddError("", 0, 0, 0, aelHint, 4, "h2");
  b.AddError("", 0, 0, 0, aelError, 1, "e3");
  EXPECT_EQ(messagesOf(b), "e2;e3;h1;h2;a1;");
  // This goes to the array itself and so past DeleteError. It removes e2 and leaves e3;h1;h2;a1,
  // so h3 has to find its place behind h2 from what the list now holds.
  b.Errors.Delete(0);
  b.AddError("", 0, 0, 0, aelAuto, 42, "a2");
  b.AddError("", 0, 0, 0, aelHint, 4, "h3");
  EXPECT_EQ(messagesOf(b), "e3;h1;h2;h3;a1;a2;");
  // From an empty list a3 takes position 0, and e4 must still go in front of it.
  b.Errors.Clear();
  b.AddError("", 0, 0, 0, aelAuto, 42, "a3");
  b.AddError("", 0, 0, 0, aelError, 1, "e4");
  EXPECT_EQ(messagesOf(b), "e4;a3;");
}

TEST(ImportMessages, ManyZeroAmountLinesStayInOrder) {
  TExcelACBook b;
  // A book standing alone is set up and released by hand; the other tests use the parser's book
  // and make neither call.
  b.Initialize();
  // All texts are alike, so the row number is what tells the messages apart when the order is read
  // back.
  for (int i = 0; i < 20000; ++i) b.AddError("", i, 0, i, aelAuto, 42, "auto");
  // The error goes to position 0 and the hint to 1, both ahead of 20000 notes, which then fill
  // positions 2 to 20001 with rows 0 to 19999.
  b.AddError("", 0, 0, 0, aelError, 20, "error");
  b.AddError("", 0, 0, 0, aelHint, 11, "hint");
  const auto all = errorsOf(b);
  // An assertion that stops the test, because the lines below index into the list.
  ASSERT_EQ(all.size(), 20002u);
  EXPECT_EQ(all[0].Message, "error");
  EXPECT_EQ(all[1].Message, "hint");
  EXPECT_EQ(all[2].Ref.Row, 0);
  EXPECT_EQ(all.back().Ref.Row, 19999);
  b.Finalize();
}

TEST(ImportBook, ClearParseResultsKeepsTheChart) {
  TExcelACParser p;
  TExcelACBook& b = p.FBook;
  b.Accounts.Add(account(7, "1001", "库存现金"));
  // The account counter belongs to the chart and must survive: going back to 1 could give a new
  // account the id of a kept one. The voucher and entry counters restart at 1 with their lists.
  b.NextAccountId = 8;
  b.NextVoucherId = 5;
  b.NextEntryId = 9;
  b.AccountCodePattern = "422";
  b.VoucherNoByMonth = false;
  b.UnitName = "甲公司";
  b.Year = 2023;
  b.HasOpeningBalance = true;
  // Set to false because the cleared state is true: with no opening balances there is nothing out
  // of balance.
  b.OpeningBalanced = false;
  b.OpeningDebitSum = 500;
  b.Vouchers.Add({});
  b.Entries.Add({});
  b.VoucherWords.Add({"记", 3});
  b.YearMonths.Add({2023, 1, 2, 3});
  b.Persons.Add({"张三", "制单"});
  b.OpeningBalances.Add({});
  b.AddError("", 0, 0, 0, aelError, 1, "e");
  b.ClearParseResults();
  EXPECT_EQ(b.Accounts.Count(), 1);
  EXPECT_EQ(b.NextAccountId, 8);
  EXPECT_EQ(b.NextVoucherId, 1);
  EXPECT_EQ(b.NextEntryId, 1);
  EXPECT_EQ(b.AccountCodePattern, "422");
  EXPECT_FALSE(b.VoucherNoByMonth);
  EXPECT_EQ(b.VoucherNoMode, avnUnknown);
  EXPECT_TRUE(b.UnitName.empty());
  EXPECT_EQ(b.Year, 0);
  EXPECT_FALSE(b.HasOpeningBalance);
  EXPECT_TRUE(b.OpeningBalanced);
  EXPECT_EQ(b.OpeningDebitSum, 0);
  // The message list is among the emptied ones, so the must-fix count has to return to zero with
  // it.
  for (int32_t n : {b.Vouchers.Count(), b.Entries.Count(), b.VoucherWords.Count(), b.YearMonths.Count(),
                    b.Persons.Count(), b.OpeningBalances.Count(), b.Errors.Count()})
    EXPECT_EQ(n, 0);
  EXPECT_EQ(b.MustFixErrorCount, 0);
  // Usable again: the keys of the accounts still lead to them.
  int32_t at;
  EXPECT_TRUE(p.FindAccountIndexByCode("1001", at));
  b.Vouchers.Add({});
  EXPECT_EQ(b.Vouchers.Count(), 1);
}

TEST(ImportLayout, RoleColumnsAndFieldLabels) {
  TExcelACLayout l;
  l.Init();
  EXPECT_EQ(l.RoleCol(acrNone), 0);
  // acrNone stands for no column, so setting it must change nothing.
  l.SetRoleCol(acrNone, 4);
  // Column 0 means not found, so zero and negative numbers are refused and the field stays free
  // for the first real column.
  l.SetRoleCol(acrDebit, 0);
  l.SetRoleCol(acrDebit, -2);
  EXPECT_EQ(l.ColDebit, 0);
  l.SetRoleCol(acrDebit, 5);
  l.SetRoleCol(acrDebit, 7);  // the first column found stays
  EXPECT_EQ(l.RoleCol(acrDebit), 5);
  const TExcelACColRole roles[] = {acrDate, acrVoucherNo, acrMemo, acrAccount, acrAccountName, acrDetail,
                                   acrCredit, acrAmount, acrDirection, acrAttach, acrMaker, acrChecker,
                                   acrBookkeeper, acrCashier, acrSupervisor, acrOrigDocNo};
  // Each role gets a number of its own, 10 for the first and 25 for the last, so two swapped
  // fields cannot pass.
  int32_t col = 10;
  for (TExcelACColRole r : roles) l.SetRoleCol(r, col++);
  // Must list the fields in the same order as the roles above, since both are compared by index.
  const int32_t fields[] = {l.ColDate, l.ColVoucherNo, l.ColMemo, l.ColAccount, l.ColAccountName, l.ColDetail,
                            l.ColCredit, l.ColAmount, l.ColDir, l.ColAttach, l.ColMaker, l.ColChecker,
                            l.ColBookkeeper, l.ColCashier, l.ColSupervisor, l.ColOrigDocNo};
  // Both the field and RoleCol are checked: a role tied to the wrong field for writing and reading
  // alike would still return its own number.
  for (size_t i = 0; i < std::size(roles); ++i) {
    EXPECT_EQ(fields[i], int32_t(10 + i)) << int(roles[i]);
    EXPECT_EQ(l.RoleCol(roles[i]), int32_t(10 + i)) << int(roles[i]);
  }

  // The label goes with its colon, full-width or ASCII, wherever it stands: the last text loses it
  // twice and keeps 共, 2 and 张. A text without the label is just trimmed at its ends, and the
  // blank inside 附件 5 stays.
  const struct {
    const char* text;
    const char* label;
    const char* result;
  } labels[] = {
      {"张数：3", "张数", "3"},
      {"张数:3", "张数", "3"},
      {"  附件 5 ", "张数", "附件 5"},
      {"共张数：2张数:张", "张数", "共2张"},
  };
  for (const auto& c : labels) EXPECT_EQ(StripFieldLabel(c.text, c.label), c.result) << c.text;
}

TEST(ImportText, FieldsAsThePartsWriteThem) {
  EXPECT_EQ(FormatText("a=%d b=%s c=%.3f 100%%", -12, "甲", 0.12345), "a=-12 b=甲 c=0.123 100%");
  // The number does not fit 32 bits, so it must pass through the formatter at full width.
  EXPECT_EQ(FormatText("%s/%d", std::string("x"), int64_t(9000000000)), "x/9000000000");
  // The unknown field takes no argument either, so the 5 is still there for %d.
  EXPECT_EQ(FormatText("%x %d", 5), "%x 5");  // unknown fields are copied
  // A field with no argument left writes nothing.
  EXPECT_EQ(FormatText("missing=%d"), "missing=");
  EXPECT_EQ(FormatText("%.3f", 2.0), "2.000");
}

// ---- containers ----

class ImportAccounts : public ::testing::Test {
 protected:
  TExcelACParser p;
  // A reference into the parser above, which must be declared first because members are
  // initialised in order of declaration.
  TVekArrayDict<TExcelACAccount>& accounts = p.FBook.Accounts;
  // Turns a failed search into -1; the position is read just on success, as it has no value
  // before.
  int32_t byCode(const std::string& ACode) {
    int32_t at;
    return p.FindAccountIndexByCode(ACode, at) ? at : -1;
  }
  int32_t byId(int32_t AId) {
    int32_t at;
    return p.FindAccountIndexById(AId, at) ? at : -1;
  }
};

TEST_F(ImportAccounts, LookupsByCodeAndId) {
  accounts.Add(account(1, "1001"));
  accounts.Add(account(2, "ab01"));
  accounts.Add(account(3, "１００２"));  // full-width digits
  // Blanks around the code are trimmed before the search, and a code that is empty after that
  // matches nothing.
  EXPECT_EQ(byCode(" 1001 "), 0);
  EXPECT_EQ(byCode(""), -1);
  EXPECT_EQ(byCode("   "), -1);
  EXPECT_EQ(byCode("AB01"), -1);  // letter case counts
  EXPECT_EQ(byCode("ab01"), 1);
  EXPECT_EQ(byCode("1002"), -1);  // so do full-width digits
  EXPECT_EQ(byCode("１００２"), 2);

  // Both records are really in the list, at positions 3 and 4, yet an id of zero or below counts
  // as no id and is not found.
  accounts.Add(account(0, "0000"));
  accounts.Add(account(-4, "0001"));
  EXPECT_EQ(byId(0), -1);
  EXPECT_EQ(byId(-4), -1);
  EXPECT_EQ(byId(2), 1);
}

TEST_F(ImportAccounts, KeysFollowChangesAndDeletes) {
  accounts.Add(account(1, "1001"));
  accounts.Add(account(2, "1002"));
  accounts.Add(account(3, "1001"));  // the same code again: the index leads to the later one
  EXPECT_EQ(byCode("1001"), 2);
  accounts.Delete(2);  // the scan still finds the earlier one
  EXPECT_EQ(byCode("1001"), 0);

  // GetItem's result is changed and handed back through SetItem, which must drop the old code from
  // the index as well as enter the new one.
  TExcelACAccount a = accounts.GetItem(1);
  a.Code = "1122";
  accounts.SetItem(1, a);
  EXPECT_EQ(byCode("1002"), -1);
  EXPECT_EQ(byCode("1122"), 1);

  accounts.Add(account(4, "2202"));
  accounts.Add(account(5, "2203"));
  // The list was 1001, 1122, 2202, 2203. Removing the first moves the others down by one, so their
  // keys must now lead to 0, 1 and 2.
  accounts.Delete(0);
  EXPECT_EQ(byCode("1122"), 0);
  EXPECT_EQ(byId(4), 1);
  EXPECT_EQ(byId(5), 2);
  EXPECT_EQ(byId(1), -1);

  // The key set-up stays locked after Clear; the next Add is keyed at once.
  accounts.Clear();
  EXPECT_TRUE(accounts.IsDictConfigLocked());
  EXPECT_THROW(accounts.AddIntKeyProc([](const TExcelACAccount& x) { return x.Id; }), std::exception);
  accounts.Add(account(9, "5001"));
  int32_t at = -1;
  // Asked of the container rather than the parser, whose scan could find the record even if it had
  // no key. Key 0 of the text kind is the code, key 0 of the number kind the id.
  EXPECT_TRUE(accounts.FindDataIndexByStrKey(0, "5001", at));
  EXPECT_EQ(at, 0);
  EXPECT_TRUE(accounts.FindDataIndexByIntKey(0, 9, at));
}

TEST(ImportArrays, FastMovesStayOffAndTextsSurviveMoves) {
  TExcelACParser p;
  EXPECT_FALSE(p.FBook.YearMonths.FUseFastMemOp);  // no texts in it: the owner's call turned them off
  p.FBook.Accounts.SetFastMemOp(true);              // records with texts refuse them
  p.FBook.Errors.SetFastMemOp(true);
  // The account list keeps its records in an inner array, so the flag is read there. A std::string
  // may point into itself, and moving its raw bytes would leave it pointing at the old place.
  EXPECT_FALSE(p.FBook.Accounts.FArray.FUseFastMemOp);
  EXPECT_FALSE(p.FBook.Errors.FUseFastMemOp);
  EXPECT_FALSE(p.FListCustomGroups.FUseFastMemOp);

  TVekArray<TExcelACListAuxItem>& items = p.FListAuxItems;
  // Long enough to live on the heap, while the short codes can sit inside the string object: both
  // ways of storing a text are moved.
  const std::string longName(200, 'x');
  for (int i = 0; i < 40; ++i) {
    TExcelACListAuxItem it;
    it.Code = "C" + std::to_string(i);
    it.Name = longName + std::to_string(i);
    items.Add(it);
  }
  TExcelACListAuxItem copy;
  ASSERT_TRUE(items.TryGetItem(5, copy));
  TExcelACListAuxItem inserted;
  inserted.Code = "NEW";
  items.Insert(0, inserted);
  // The insert moved C0 to C39 up to positions 1 to 40. Deleting position 10 takes out C9, so C5
  // is at 6 and C10 at 10.
  items.Delete(10);
  EXPECT_EQ(copy.Name, longName + "5");  // a copy read before stays valid
  ASSERT_TRUE(items.TryGetItem(6, copy));
  EXPECT_EQ(copy.Code, "C5");
  ASSERT_TRUE(items.TryGetItem(10, copy));
  EXPECT_EQ(copy.Name, longName + "10");
  items.Clear();
  EXPECT_EQ(copy.Name, longName + "10");
  EXPECT_FALSE(items.TryGetItem(0, copy));  // a bounded read never grows the array
  EXPECT_EQ(items.Count(), 0);
}

TEST(ImportArrays, ClearEmptiesGroupsAndPersonsButNotListItems) {
  TExcelACParser p;
  p.FListAuxItems.Add({});
  p.FListLevelSuffixes.Add({});
  p.FListCustomGroups.Add({12, "项目", false});
  p.FPersonPool.Add({0, "张三", ""});
  p.FListDimMaxId = 12;
  // The list items and level suffixes outlive this call; code that needs them gone has to empty
  // them itself.
  p.Clear();
  EXPECT_EQ(p.FListAuxItems.Count(), 1);
  EXPECT_EQ(p.FListLevelSuffixes.Count(), 1);
  EXPECT_EQ(p.FListCustomGroups.Count(), 0);
  EXPECT_EQ(p.FPersonPool.Count(), 0);
  EXPECT_EQ(p.FListDimMaxId, 0);
  // The emptied arrays must take new records again.
  p.FListCustomGroups.Add({13, "部门组", false});
  p.FPersonPool.Add({0, "李四", "P1"});
  EXPECT_EQ(p.FListCustomGroups.Count(), 1);
  EXPECT_EQ(p.FPersonPool.Count(), 1);
}

TEST(ImportEscapes, JsonAndMarkupTexts) {
  const struct {
    const char* text;
    const char* json;
    const char* html;
  } cases[] = {
      {"甲公司", "甲公司", "甲公司"},
      {"a\"b\\c", "a\\\"b\\\\c", "a&quot;b\\c"},
      {"行1\r\n行2\r行3\n行4", "行1\\n行2\\n行3\\n行4", "行1\r\n行2\r行3\n行4"},
      {"制\t表\x01\x1f", "制\\u0009表\\u0001\\u001F", "制\t表\x01\x1f"},
      {"<a href=\"x\">&amp;</a>", "<a href=\\\"x\\\">&amp;</a>", "&lt;a href=&quot;x&quot;&gt;&amp;amp;&lt;/a&gt;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TExcelACParser::JsonEscapeText(c.text), c.json) << c.text;
    EXPECT_EQ(TExcelACParser::HtmlEscapeText(c.text), c.html) << c.text;
  }
}

TEST_F(ImportAccounts, LeafFlagsFromParentLinks) {
  TExcelACAccount a = account(1, "1002");
  accounts.Add(a);
  a = account(2, "100201");
  a.ParentId = 1;
  accounts.Add(a);
  a = account(3, "100202");
  a.ParentId = 1;
  // The other accounts keep the default flag; this one is set against its links to show that the
  // flag is worked out afresh.
  a.IsLeaf = false;  // wrong: nothing hangs below it
  accounts.Add(a);
  a = account(4, "5001");
  a.ParentId = 99;  // a parent that is not there
  accounts.Add(a);
  p.RecomputeLeafFlags();
  // One letter per account in list order. The first is N because two accounts name it as parent;
  // the unknown parent 99 affects nobody.
  std::string leaves;
  TExcelACAccount x;
  for (int32_t i = 0; i < accounts.Count(); ++i)
    if (accounts.TryGetItem(i, x)) leaves += x.IsLeaf ? 'L' : 'N';
  EXPECT_EQ(leaves, "NLLL");
}
