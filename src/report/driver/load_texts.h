/*
 * Holds the fixed strings with which the report loader explains a refused or incomplete load,
 * together with prefixes for diagnostic lines. The kErr texts leave ReportCalcLoadWorkPeriod
 * through its err argument. The kSummary texts are picked by fillPeriodEndSummary, go to the log,
 * and become err as well when the load is refused. Nothing here is built at run time.
 */
#pragma once
// Texts of the report loader and its diagnostics, byte for byte as the program has always
// written them (their odd characters included): log readers and the carry-over templates match them.

inline constexpr const char* kErrYear = "workYear 锟角凤拷";
// Answered for a work month outside 1..12, so 0 and 13 are both refused before a row is read.
inline constexpr const char* kErrMonth = "workMonth 锟斤拷为 1..12";
// Answered when LoadAcCodes finds no account, as amounts would have nowhere to go.
inline constexpr const char* kErrNoCodes = "cs_ac_code 锟睫匡拷锟矫匡拷目";
inline constexpr const char* kErrSummaryEmpty = "summary 锟诫工锟斤拷锟斤拷凭证锟斤拷为锟斤拷";
// Chosen when the scene name itself is not known, as opposed to a known scene without rows.
inline constexpr const char* kSummaryNoScene = "锟斤拷锟斤拷枚锟斤拷缺锟斤拷 cs_ac_period_end_summary锟斤拷锟斤拷片 D 未锟斤拷锟斤拷锟斤拷锟教ｏ拷锟斤拷";
inline constexpr const char* kSummaryNoRows = "cs_ac_period_end_summary 锟斤拷锟斤拷锟斤拷锟斤拷";
// Chosen when no row filled an account and none lacked its code id; a list whose rows were all
// excluded ends here too.
inline constexpr const char* kSummaryNoMatch = "cs_ac_period_end_summary 锟斤拷锟叫碉拷锟睫凤拷匹锟斤拷锟侥?";
inline constexpr const char* kSummaryAllShell = "cs_ac_period_end_summary 锟斤拷锟叫空匡拷锟斤拷锟斤拷锟斤拷锟斤拷 code_id/锟铰额）";
inline constexpr const char* kInterestTitle = "锟斤拷息锟斤拷锟斤拷";
inline constexpr const char* kProfitCallHead = "$锟斤拷锟斤拷锟斤拷锟斤拷(";
inline constexpr const char* kProfitCall560 = "$锟斤拷锟斤拷锟斤拷锟斤拷(560";
inline constexpr const char* kCounterTotalCall = "$凭证锟皆凤拷锟斤拷录锟较硷拷()";
inline constexpr const char* kDumpChannel = "锟斤拷锟斤拷锟斤拷锟斤拷锟斤拷锟?";
inline constexpr const char* kDumpPlus = "[锟斤拷锟斤拷] plus=";
inline constexpr const char* kDumpCodesHead = "[锟斤拷锟斤拷] ===== ";
inline constexpr const char* kDumpMonthSum = "[锟斤拷锟斤拷锟斤拷] m=";
inline constexpr const char* kDumpDiff = " 锟斤拷=";
inline constexpr const char* kDumpLeaf = "[锟斤拷目] ";
inline constexpr const char* kDumpLeafClosed = "[锟斤拷目锟窖斤拷] ";
inline constexpr const char* kDumpClass = "[锟斤拷锟洁工锟斤拷锟斤拷] ";
inline constexpr const char* kDumpFlowHead = "[锟街斤拷锟斤拷] ===== ";
inline constexpr const char* kDumpFlow = "[锟街斤拷锟斤拷] ";
inline constexpr const char* kDumpFlowLast = "[锟街斤拷锟斤拷] lastOver=";
inline constexpr const char* kDumpCarryHead = "[锟斤拷转维] ===== ";
inline constexpr const char* kDumpCarryDoc = "[锟斤拷转模锟斤拷] #";
inline constexpr const char* kDumpCarryLine = "[锟斤拷转锟斤拷录] #";
inline constexpr const char* kDumpDocsHead = "[锟斤拷锟斤拷凭证] ===== year=";
inline constexpr const char* kDumpDocSkipCarry = "[锟斤拷锟斤拷凭证] skip锟斤拷转 id=";
inline constexpr const char* kDumpDocSkipStatus = "[锟斤拷锟斤拷凭证] skip状态 id=";
inline constexpr const char* kDumpDocSkipEmpty = "[锟斤拷锟斤拷凭证] skip锟斤拷锟斤拷锟斤拷 id=";
inline constexpr const char* kDumpDocSkipLines = "[锟斤拷锟斤拷凭证] skip锟斤拷录锟斤拷锟斤拷失锟斤拷 id=";
inline constexpr const char* kDumpDocLine = "[锟斤拷锟铰凤拷录] doc=";
inline constexpr const char* kDumpDoc = "[锟斤拷锟斤拷凭证] id=";
inline constexpr const char* kDumpFunHead = "[锟斤拷锟斤拷] ===== monthID=";
inline constexpr const char* kDumpFunCounts = "[锟斤拷锟斤拷] normal=";
inline constexpr const char* kDumpFun = "[锟斤拷锟斤拷] i=";
