// The new-book submission: one tagged text with the header, new accounts, auxiliary settings
// and archives, opening balances and vouchers. Fields are "|"-joined, lists sit in
// "<d>…</d>" blocks with ";" between items; empty and zero fields are left out.
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "import/excel_ac_parser.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace {

// Turns the parsed book into one tagged string, or into an empty string when the book may not be
// submitted. The small helpers build single fields and return nothing for empty values, which the
// joining helpers then drop. asSubmitBookJson first collects the auxiliary items in use, derives
// the accounts' switches and groups from them, fixes the period range and then writes the sections
// in order. The opening checks sit before the last two sections: a failed one records an error in
// FBook and discards the text built so far.
constexpr const char* kSubmitLog = "电子凭证解析";

// Joins fields: an empty side gives the other side alone.
void addField(std::string& AText, std::string_view APart) {
  if (APart.empty()) return;
  if (!AText.empty()) AText += '|';
  AText += APart;
}

// An empty item adds no separator, so the list never holds an empty entry.
void addItem(std::string& AList, const std::string& AItem) {
  if (AItem.empty()) return;
  if (!AList.empty()) AList += ';';
  AList += AItem;
}

// A text as written into the submission: "<" (which could open or close a block) and "&"
// (the escape's own lead) become "&lt" and "&amp", so a memo holding "</d>" reads back as
// written. No ";" ends them: it separates list items. Cell texts hold no "|", ";" or ":"
// (the cell reader turned them full-width).
std::string submitText(std::string_view AText) {
  if (AText.find_first_of("&<") == std::string_view::npos) return std::string(AText);
  std::string out;
  out.reserve(AText.size() + 8);
  // One pass over the source characters, so the & of an escape just written is not escaped again:
  // A&B<C becomes A&ampB&ltC.
  for (char c : AText) {
    if (c == '&')
      out += "&amp";
    else if (c == '<')
      out += "&lt";
    else
      out += c;
  }
  return out;
}

// 0 stands for no id and leaves the field out.
std::string idField(int64_t AId) { return AId == 0 ? std::string() : "I" + std::to_string(AId); }
std::string codeField(std::string_view ACode) { return ACode.empty() ? std::string() : "C" + submitText(ACode); }
std::string textField(std::string_view AText) { return AText.empty() ? std::string() : "T" + submitText(AText); }

std::string wrappedText(std::string_view AText) {
  return AText.empty() ? std::string() : "T<d>" + submitText(AText) + "</d>";
}

// Wrapped only when the text holds a separator the reader would split at.
std::string guardedText(std::string_view AText) {
  if (AText.empty()) return {};
  return AText.find_first_of("|;<") != std::string_view::npos ? wrappedText(AText) : textField(AText);
}

std::string keyedText(const char* AKey, std::string_view AText) {
  return AText.empty() ? std::string() : std::string(AKey) + ":" + submitText(AText);
}

std::string keyedInt(const char* AKey, int64_t AValue) {
  return AValue == 0 ? std::string() : std::string(AKey) + ":" + std::to_string(AValue);
}

// An amount within 0.005 of a whole number is written without decimals: 1200.004 and 1199.996 both
// give 1200. Others are written to two places.
std::string moneyText(double AAmount) {
  const double r = std::nearbyint(AAmount);
  if (std::fabs(AAmount - r) <= 0.005) return std::to_string(static_cast<int64_t>(r));
  return FloatToPlacesText(AAmount, 2, false);
}

std::string keyedMoney(const char* AKey, double AAmount) {
  // Amounts of up to 0.005 in size count as zero. Negative amounts are kept, and the negated
  // comparison also drops a NaN.
  if (!(std::fabs(AAmount) > 0.005)) return {};
  return std::string(AKey) + ":" + moneyText(AAmount);
}

std::string dateField(TDateTime ADate) {
  // The negated test leaves out 0, negative dates and NaN alike.
  if (!(ADate > 0)) return {};
  const TDateTimeParts p = DecodeDateTime(ADate);
  char buf[32];
  std::snprintf(buf, sizeof buf, "A%04d-%02d-%02d", p.year, p.month, p.day);
  return buf;
}

// Empty content drops the key as well, so a section without items doesn't appear in the text.
std::string block(const char* AKey, const std::string& AContent) {
  return AContent.empty() ? std::string() : std::string(AKey) + ":<d>" + AContent + "</d>";
}

// Packs year and month into one number, 2024 and 3 as 202403. A year outside 2000 to 2999 or a
// month outside 1 to 12 gives 0, which the callers read as no period.
int32_t submitPeriod(int32_t AYear, int32_t AMonth) {
  return AYear >= 2000 && AYear <= 2999 && AMonth >= 1 && AMonth <= 12 ? AYear * 100 + AMonth : 0;
}

// Widens the range AMin to AMax by one period. 0 marks an empty range, so AMin needs the extra
// test; without it 0 would remain the minimum.
void submitTextFoldPeriod(int32_t APeriod, int32_t& AMin, int32_t& AMax) {
  if (APeriod == 0) return;
  if (AMin == 0 || APeriod < AMin) AMin = APeriod;
  if (APeriod > AMax) AMax = APeriod;
}

int32_t voucherPeriod(const TExcelACVoucher& AVoucher) {
  int32_t y = AVoucher.Year, m = AVoucher.Month;
  // If either part is missing both are taken from the date, so year and month never come from
  // different sources: year 2024, month 0 and a date in December 2023 give 202312.
  if ((y == 0 || m == 0) && AVoucher.DocDate > 0) {
    const TDateTimeParts p = DecodeDateTime(AVoucher.DocDate);
    y = p.year;
    m = p.month;
  }
  return submitPeriod(y, m);
}

// The one rule for what is submitted as business. The voucher count, the items in use, the period
// range and the voucher section share it and so stay in step.
bool submitTextIsOrdinary(const TExcelACVoucher& AVoucher) {
  return !AVoucher.IsOpening && !AVoucher.IsPeriodClose && !AVoucher.IsYearCarry;
}

// The account switch bit of an item type and its custom group; false for types that set none.
bool switchOf(const TExcelACListAuxItem& AItem, int32_t& ABit, int32_t& AGroup) {
  AGroup = 0;
  switch (AItem.AuxType) {
    case latDept: ABit = 1; return true;
    case latPerson: ABit = 2; return true;
    case latCustomer: ABit = 4; return true;
    case latSupplier: ABit = 8; return true;
    // A custom type has no bit of its own and returns true even with group 0, so callers have to
    // look at the group when the bit is 0.
    case latCustom: ABit = 0; AGroup = AItem.CustomGroupId; return true;
    default: return false;
  }
}

// Working data of one submission: the items in use, the settings per account and the sums of the
// opening details.
struct TSubmitMaps {
  // Archive ids are numbered per type: an item is used by its type and id together.
  std::set<std::pair<int32_t, int32_t>> Used;
  static std::pair<int32_t, int32_t> key(const TExcelACListAuxItem& AItem) {
    return {int32_t(AItem.AuxType), AItem.ArchiveId};
  }
  std::map<int32_t, int32_t> Switches;      // account id → bits
  std::map<int32_t, std::string> Groups;    // account id → "g1,g2"
  // Opening detail sums by account id, compared later with the main balance rows.
  std::map<int32_t, double> AuxDebit, AuxCredit;

  void addGroup(int32_t AAccount, int32_t AGroup) {
    if (AAccount < 1 || AGroup < 1) return;
    const std::string g = std::to_string(AGroup);
    auto it = Groups.find(AAccount);
    if (it == Groups.end()) {
      Groups.emplace(AAccount, g);
      return;
    }
    // Commas on both sides make the search match whole ids: group 1 is not found in 12,3.
    if (("," + it->second + ",").find("," + g + ",") == std::string::npos) it->second += "," + g;
  }
};

std::string switchFlags(int32_t ABits) {
  std::string s;
  if (ABits & 1) addField(s, "hde:1");
  if (ABits & 2) addField(s, "hpe:1");
  if (ABits & 4) addField(s, "hcu:1");
  if (ABits & 8) addField(s, "hsu:1");
  return s;
}

}  // namespace

// Filters like the voucher section, so the number matches the vouchers taken up there.
int32_t TExcelACParser::SubmitVoucherCount() {
  int32_t n = 0;
  TExcelACVoucher v;
  for (int32_t i = 0; i < FBook.Vouchers.Count(); ++i)
    if (FBook.Vouchers.TryGetItem(i, v) && submitTextIsOrdinary(v)) ++n;
  return n;
}

std::string TExcelACParser::asSubmitBookJson() {
  // A book with open must-fix errors gives no text at all. This return adds no error of its own,
  // unlike the refusals further down.
  if (HasMustFixErrors() || FBook.ListForce42Failed) return {};
  // ArchiveId is read from here on, by the used set as well as by the archive and voucher
  // sections, so the ids must be assigned first.
  AssignListArchiveIds();
  TSubmitMaps maps;

  // Rule B: an opening row's auxiliary item by code, then by exact name.
  auto findAux = [this](const std::string& AText, TExcelACListAuxItem& AItem) {
    if (FindListAuxItem(AText, AItem)) return true;
    const std::string_view t = TrimBlanks(AText);
    if (t.empty()) return false;
    for (int32_t k = 0; k < FListAuxItems.Count(); ++k)
      if (FListAuxItems.TryGetItem(k, AItem) && AItem.Name == t) return true;
    // The scan leaves the last item it read in AItem; clearing it keeps a failed search from
    // handing on an unrelated one.
    AItem = {};
    return false;
  };
  // Relies on IsLeaf in FBook.Accounts, which CheckLeafAccounts corrects for parents.
  auto isLeafAccount = [this](int32_t AId) {
    int32_t i;
    TExcelACAccount a;
    return FindAccountIndexById(AId, i) && FBook.Accounts.TryGetItem(i, a) && a.IsLeaf;
  };
  auto applyItem = [&](const TExcelACListAuxItem& AItem, int32_t AAccount) {
    int32_t bit, group;
    if (!isLeafAccount(AAccount) || !switchOf(AItem, bit, group)) return;
    // A custom item has bit 0 and must not create an empty switch entry here. An account with
    // nothing but custom items is then known by its groups, and the second loop of the hasw
    // section writes it.
    if (auto it = maps.Switches.find(AAccount); it != maps.Switches.end())
      it->second |= bit;
    else if (bit != 0)
      maps.Switches.emplace(AAccount, bit);
    if (bit == 0 && group < 1) return;
    maps.addGroup(AAccount, group);
  };

  TExcelACVoucher v;
  TExcelACEntry en;
  TExcelACListAuxItem item;
  TExcelACBeginRow row;
  // Visits the lines of business vouchers through the shared v and en. The visitor gets references
  // to these two, so it must not read anything else into them.
  auto forEachOrdinaryEntry = [&](const std::function<void(const TExcelACVoucher&, const TExcelACEntry&)>& AVisit) {
    for (int32_t i = 0; i < FBook.Vouchers.Count(); ++i) {
      if (!FBook.Vouchers.TryGetItem(i, v) || !submitTextIsOrdinary(v)) continue;
      for (int32_t k = v.EntryFrom; k < v.EntryFrom + v.EntryCount; ++k)
        if (k >= 0 && FBook.Entries.TryGetItem(k, en)) AVisit(v, en);
    }
  };
  // Gives an auxiliary opening row's amounts through ADebit and ACredit. For a row that isn't
  // auxiliary the result is false and the amounts keep their earlier values, so test the result
  // before using them.
  auto auxRowMoney = [this](const TExcelACBeginRow& ARow, double& ADebit, double& ACredit) {
    return ARow.IsAux && BeginRowMoney(ARow, FBeginGroupPick, ADebit, ACredit);
  };

  // The used set.
  forEachOrdinaryEntry([&](const TExcelACVoucher&, const TExcelACEntry& AEntry) {
    // An item counts as used through a voucher line here or an opening row with money below. The
    // archive section later leaves out confirmed items that are not in this set.
    if (FindListAuxItem(AEntry.AuxCandidate, item) && item.ArchiveId >= 1) maps.Used.insert(TSubmitMaps::key(item));
  });
  double debit, credit;
  for (int32_t r = 0; r < FBeginRows.Count(); ++r)
    if (FBeginRows.TryGetItem(r, row) && auxRowMoney(row, debit, credit) && findAux(row.AuxName, item) &&
        item.ArchiveId >= 1)
      maps.Used.insert(TSubmitMaps::key(item));

  // Switch and group maps.
  for (int32_t k = 0; k < FListAuxItems.Count(); ++k) {
    int32_t bit, group;
    if (!FListAuxItems.TryGetItem(k, item) || item.Kind != lakConfirmed || item.ArchiveId < 1 ||
        !maps.Used.count(TSubmitMaps::key(item)) || !switchOf(item, bit, group))
      continue;
    // The item's own list can name accounts that no line uses with it. Codes that are unknown or
    // not leaves are passed over, as switches belong on leaves.
    for (const std::string& part : splitAtChar(item.AccList, '|')) {
      int32_t ai;
      TExcelACAccount a;
      if (!FindAccountIndexByCode(TrimBlanks(part), ai) || !FBook.Accounts.TryGetItem(ai, a) || !a.IsLeaf || a.Id < 1)
        continue;
      maps.Switches[a.Id] |= bit;
      maps.addGroup(a.Id, group);
    }
  }
  // An account that occurs together with a confirmed item gets its switch too, even if the item's
  // list doesn't name it. The loop below does the same for opening rows.
  forEachOrdinaryEntry([&](const TExcelACVoucher&, const TExcelACEntry& AEntry) {
    if (FindListAuxItem(AEntry.AuxCandidate, item) && item.Kind == lakConfirmed && item.ArchiveId >= 1 &&
        AEntry.AccountId >= 1)
      applyItem(item, AEntry.AccountId);
  });
  for (int32_t r = 0; r < FBeginRows.Count(); ++r)
    if (FBeginRows.TryGetItem(r, row) && auxRowMoney(row, debit, credit) && findAux(row.AuxName, item) &&
        item.Kind == lakConfirmed && item.ArchiveId >= 1 && row.SubjectId >= 1)
      applyItem(item, row.SubjectId);

  // Periods.
  int32_t omin = 0, omax = 0, bmin = 0, bmax = 0;
  // A valid begin year and month wins; without one the periods of the flagged opening vouchers are
  // used.
  if (const int32_t p = submitPeriod(FBeginYear, FBeginMonth)) {
    omin = omax = p;
  } else {
    for (int32_t i = 0; i < FBook.Vouchers.Count(); ++i)
      if (FBook.Vouchers.TryGetItem(i, v) && v.IsOpening) submitTextFoldPeriod(voucherPeriod(v), omin, omax);
  }
  for (int32_t i = 0; i < FBook.Vouchers.Count(); ++i)
    if (FBook.Vouchers.TryGetItem(i, v) && submitTextIsOrdinary(v)) submitTextFoldPeriod(voucherPeriod(v), bmin, bmax);
  // No business voucher gave a period, so the first and last months from the yearly statistics
  // stand in.
  if (bmin == 0) {
    TExcelACYearMonthStat ym;
    for (int32_t i = 0; i < FBook.YearMonths.Count(); ++i) {
      if (!FBook.YearMonths.TryGetItem(i, ym)) continue;
      submitTextFoldPeriod(submitPeriod(ym.Year, ym.MinMonth), bmin, bmax);
      submitTextFoldPeriod(submitPeriod(ym.Year, ym.MaxMonth), bmin, bmax);
    }
  }
  // The opening period starts the book even when business begins later: opening 202401 and
  // vouchers from 202402 to 202406 give 202401 to 202406. Without an opening the earliest business
  // month is the start, and without business the opening period is also the end.
  int32_t start = omin >= 1 ? omin : bmin, end = bmax >= 1 ? bmax : omax;
  if (start >= 1 && end == 0) end = start;
  if (end >= 1 && start == 0) start = end;

  std::string out;
  // A rough size guess to save reallocations, not a limit.
  out.reserve(size_t(64) + size_t(FBook.Entries.Count()) * 48 + size_t(FBook.Vouchers.Count()) * 48);

  // Header.
  addField(out, keyedText("hun", TrimBlanks(FBook.UnitName)));
  if (FAcModelID >= 1) addField(out, "ham:" + std::to_string(FAcModelID));
  if (start >= 1) addField(out, "hbt:" + std::to_string(start));
  if (end >= 1) addField(out, "het:" + std::to_string(end));
  addField(out, keyedText("haf", AccountCodeFormat()));
  if (FBook.VoucherNoMode == avnByYear) addField(out, "hvm:1");
  std::string words;
  TExcelACVoucherWord w;
  for (int32_t i = 0; i < FBook.VoucherWords.Count(); ++i)
    if (FBook.VoucherWords.TryGetItem(i, w) && !TrimBlanks(w.Word).empty())
      words += (words.empty() ? "" : ",") + w.Word;
  addField(out, keyedText("hvw", words));

  // New accounts and account auxiliary settings.
  std::string list;
  TExcelACAccount a;
  // Accounts from the template are left out; their switches and groups travel in the hasw section.
  for (int32_t i = 0; i < FBook.Accounts.Count(); ++i) {
    if (!FBook.Accounts.TryGetItem(i, a) || a.FromTemplate) continue;
    std::string s;
    addField(s, idField(a.Id));
    addField(s, codeField(a.Code));
    addField(s, textField(a.Name));
    if (a.ParentId != 0) addField(s, "P" + std::to_string(a.ParentId));
    if (a.Level != 0) addField(s, "L" + std::to_string(a.Level));
    if (auto it = maps.Switches.find(a.Id); it != maps.Switches.end()) addField(s, switchFlags(it->second));
    if (auto it = maps.Groups.find(a.Id); it != maps.Groups.end()) addField(s, keyedText("hdi", it->second));
    addItem(list, s);
  }
  addField(out, block("hna", list));
  list.clear();
  // Covers new and template accounts alike, so a new account's switches appear in both sections.
  for (const auto& [id, bits] : maps.Switches) {
    std::string s;
    addField(s, idField(id));
    addField(s, switchFlags(bits));
    if (auto it = maps.Groups.find(id); it != maps.Groups.end()) addField(s, keyedText("hdi", it->second));
    addItem(list, s);
  }
  for (const auto& [id, groups] : maps.Groups) {
    // Accounts with switches got their groups in the loop above; writing them again would give the
    // same id two items.
    if (maps.Switches.count(id)) continue;
    std::string s;
    addField(s, idField(id));
    addField(s, keyedText("hdi", groups));
    addItem(list, s);
  }
  addField(out, block("hasw", list));

  // Auxiliary archives: user groups, confirmed items in use, persons.
  list.clear();
  TExcelACCustomGroup g;
  for (int32_t i = 0; i < FListCustomGroups.Count(); ++i) {
    if (!FListCustomGroups.TryGetItem(i, g) || g.FromTemplate || g.Id < 1) continue;
    std::string s;
    addField(s, idField(g.Id));
    addField(s, guardedText(g.Name));
    addField(s, "htp:cgroup");
    addItem(list, s);
  }
  // Persons are held back because the person pool below supplies them, and a custom item without a
  // group id is dropped.
  for (int32_t i = 0; i < FListAuxItems.Count(); ++i) {
    if (!FListAuxItems.TryGetItem(i, item) || item.Kind != lakConfirmed || item.ArchiveId < 1 ||
        !maps.Used.count(TSubmitMaps::key(item)) || item.AuxType == latPerson ||
        (item.AuxType == latCustom && item.CustomGroupId < 1))
      continue;
    std::string s;
    addField(s, idField(item.ArchiveId));
    addField(s, codeField(WithoutAuxTypeLabel(item.Code, item.AuxType)));
    addField(s, guardedText(WithoutAuxTypeLabel(item.Name, item.AuxType)));
    addField(s, "htp:" + AuxTypeToken(item.AuxType));
    if (item.AuxType == latCustom) addField(s, keyedInt("hg", item.CustomGroupId));
    addItem(list, s);
  }
  TExcelACPersonPoolItem person;
  // The pool is written whether or not a line uses the person, since the makers and checkers of
  // vouchers also refer to it by id.
  for (int32_t i = 0; i < FPersonPool.Count(); ++i) {
    if (!FPersonPool.TryGetItem(i, person) || person.Id < 1 || TrimBlanks(person.Name).empty()) continue;
    std::string s;
    addField(s, idField(person.Id));
    addField(s, codeField(person.Code));
    addField(s, guardedText(person.Name));
    addField(s, "htp:person");
    addItem(list, s);
  }
  addField(out, block("hia", list));

  // Opening balances.
  list.clear();
  TExcelACOpeningBalance b;
  // The flag sits in the loop condition, so without an opening the list stays empty and block
  // leaves hqc out.
  for (int32_t i = 0; FBook.HasOpeningBalance && i < FBook.OpeningBalances.Count(); ++i) {
    if (!FBook.OpeningBalances.TryGetItem(i, b)) continue;
    std::string s;
    addField(s, idField(b.AccountId));
    addField(s, codeField(b.AccountCode));
    addField(s, textField(b.AccountName));
    addField(s, keyedMoney("hj", b.Debit));
    addField(s, keyedMoney("hd", b.Credit));
    addItem(list, s);
  }
  addField(out, block("hqc", list));

  // Opening auxiliary details.
  std::string refusal;
  list.clear();
  for (int32_t r = 0; r < FBeginRows.Count() && refusal.empty(); ++r) {
    if (!FBeginRows.TryGetItem(r, row) || row.MatchKind != 5 || row.SubjectId < 1 || !auxRowMoney(row, debit, credit))
      continue;
    const std::string name(TrimBlanks(row.AuxName));
    // A row with money but no archive item can't simply be dropped, or the details would fall
    // short of the account's main balance.
    if (!findAux(row.AuxName, item)) {
      refusal = "期初辅助「" + name + "」无法解析档案ID，已阻止创建";
      break;
    }
    if (item.Kind != lakConfirmed || item.ArchiveId < 1) {
      refusal = "期初辅助「" + name + "」尚未确认类型或档案，已阻止创建";
      break;
    }
    // The accepted types are the ones switchOf knows, so an account with details can also have the
    // matching switch or group.
    if (item.AuxType != latDept && item.AuxType != latPerson && item.AuxType != latSupplier &&
        item.AuxType != latCustomer && item.AuxType != latCustom) {
      refusal = "期初辅助「" + name + "」类型不受支持，已阻止创建";
      break;
    }
    std::string s;
    addField(s, idField(row.SubjectId));
    addField(s, codeField(row.SubjectCode));
    addField(s, "htp:" + AuxTypeToken(item.AuxType));
    addField(s, keyedInt("ha", item.ArchiveId));
    if (item.AuxType == latCustom) addField(s, keyedInt("hg", item.CustomGroupId));
    addField(s, guardedText(WithoutAuxTypeLabel(item.Name, item.AuxType)));
    addField(s, keyedMoney("hj", debit));
    addField(s, keyedMoney("hd", credit));
    addField(s, keyedMoney("d2", debit));
    addField(s, keyedMoney("d3", credit));
    addItem(list, s);
    // The sums include small amounts that keyedMoney left out of the text, so the comparison below
    // works on the full values.
    maps.AuxDebit[row.SubjectId] += debit;
    maps.AuxCredit[row.SubjectId] += credit;
  }

  // Checks.
  if (refusal.empty()) {
    // Debit and credit are compared separately: a main row of 500 and 200 against details of 300
    // and 0 is refused although both net to 300. The search stops at its match, so b still holds
    // the main row. Accounts without details are not compared.
    for (const auto& [id, sumDebit] : maps.AuxDebit) {
      const double sumCredit = maps.AuxCredit.count(id) ? maps.AuxCredit.at(id) : 0.0;
      bool found = false;
      for (int32_t i = 0; i < FBook.OpeningBalances.Count() && !found; ++i)
        found = FBook.OpeningBalances.TryGetItem(i, b) && b.AccountId == id;
      if (!found) {
        refusal = "期初辅助明细缺少对应主表科目 id=" + std::to_string(id);
      } else if (std::fabs(b.Debit - sumDebit) > 0.005 || std::fabs(b.Credit - sumCredit) > 0.005) {
        refusal = "科目" + b.AccountCode + " 期初主表与辅助明细合计不一致";
      }
      if (!refusal.empty()) break;
    }
  }
  // Adds up the rows again instead of reading OpeningBalanced, so the check follows the rows as
  // they stand now.
  if (refusal.empty() && FBook.HasOpeningBalance) {
    double sumDebit = 0, sumCredit = 0;
    for (int32_t i = 0; i < FBook.OpeningBalances.Count(); ++i)
      if (FBook.OpeningBalances.TryGetItem(i, b)) sumDebit += b.Debit, sumCredit += b.Credit;
    if (std::fabs(sumDebit - sumCredit) > 0.005)
      refusal = "期初借方合计 " + FloatToPlacesText(sumDebit, 2, true) + " 与贷方合计 " +
                FloatToPlacesText(sumCredit, 2, true) + " 不平，已阻止创建";
  }
  if (refusal.empty() && FAcModelID < 1) refusal = "未选择会计模板，已阻止创建";
  if (refusal.empty() && start < 1) refusal = "无法确定建账期间，已阻止创建";
  // The error has no sheet or row because it concerns the book as a whole. The sections already in
  // out are given up with it.
  if (!refusal.empty()) {
    FBook.AddError("", 0, 0, 0, aelError, 97, refusal);
    WriteLog("[ExcelAC.Submit] hqa fail " + refusal, kSubmitLog, kImportLogLevel);
    return {};
  }
  // list still holds the details collected before the checks, which don't touch it.
  addField(out, block("hqa", list));

  // Vouchers.
  list.clear();
  for (int32_t i = 0; i < FBook.Vouchers.Count(); ++i) {
    if (!FBook.Vouchers.TryGetItem(i, v) || !submitTextIsOrdinary(v)) continue;
    std::string s;
    addField(s, idField(v.Id));
    // The word's position in FBook.VoucherWords, counted from 0. keyedInt leaves out 0, so a
    // voucher with the first word has no hw field.
    int32_t wordAt = 0;
    for (int32_t k = 0; k < FBook.VoucherWords.Count(); ++k)
      if (FBook.VoucherWords.TryGetItem(k, w) && w.Word == v.Word) {
        wordAt = k;
        break;
      }
    addField(s, keyedInt("hw", wordAt));
    addField(s, keyedInt("hno", v.Number));
    addField(s, dateField(v.DocDate));
    if (v.AttachCount >= 1) addField(s, "hac:" + std::to_string(v.AttachCount));
    // Signers are written as ids from the person pool; a name that yields 0 adds no field.
    addField(s, keyedInt("hpw", PersonPoolIdByName(NormalizeSignerName(v.Maker))));
    addField(s, keyedInt("hpv", PersonPoolIdByName(NormalizeSignerName(v.Checker))));
    std::string lines;
    for (int32_t k = v.EntryFrom; k < v.EntryFrom + v.EntryCount; ++k) {
      if (k < 0 || !FBook.Entries.TryGetItem(k, en)) continue;
      std::string line;
      addField(line, idField(en.AccountId));
      // The memo is wrapped whatever it holds, unlike archive names, which guardedText wraps when
      // they need it.
      addField(line, wrappedText(en.Memo));
      addField(line, keyedMoney("hj", en.Debit));
      addField(line, keyedMoney("hd", en.Credit));
      addField(line, keyedText("htn", TrimBlanks(en.TickNo)));
      // A line names at most one auxiliary item, and the key chosen below tells its type.
      if (FindListAuxItem(en.AuxCandidate, item) && item.ArchiveId >= 1) {
        switch (item.AuxType) {
          case latDept: addField(line, keyedInt("hde", item.ArchiveId)); break;
          case latPerson: addField(line, keyedInt("hpe", item.ArchiveId)); break;
          case latSupplier: addField(line, keyedInt("hsu", item.ArchiveId)); break;
          case latCustomer: addField(line, keyedInt("hcu", item.ArchiveId)); break;
          case latCustom:
            // On a voucher line hdi is the archive id and hdg its group. In the account sections
            // hdi lists group ids instead.
            addField(line, keyedInt("hdi", item.ArchiveId));
            addField(line, keyedInt("hdg", item.CustomGroupId));
            break;
          default: break;
        }
      }
      // Each line has its own block inside the hfl block, so no separator stands between lines. A
      // line without fields is dropped.
      if (!line.empty()) lines += "<d>" + line + "</d>";
    }
    if (!lines.empty()) addField(s, "hfl:<d>" + lines + "</d>");
    addItem(list, s);
  }
  addField(out, block("hv", list));
  return out;
}
