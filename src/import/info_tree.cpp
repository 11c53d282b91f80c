// The result page's two trees as flat nodes: open questions and handled items (part 0), and
// the parse messages sorted into errors, automatic corrections and hints (part 1).
#include <string>
#include <vector>

#include "import/excel_ac_parser.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

constexpr const char* kOpenColor = "#E04520";
// The two colours go out as a node's "font_color". Nodes of the hint tree pass nullptr instead,
// and the writer then leaves the member out altogether.
constexpr const char* kDoneColor = "#1EAE46";

// Gives one bare member such as "id":5 with no comma around it; the caller places the separators.
std::string numMember(const char* AName, int64_t AValue) {
  return std::string("\"") + AName + "\":" + std::to_string(AValue);
}

// Only the value is escaped. AName goes in as it stands, so it has to be a literal that needs no
// JSON escaping.
std::string textMember(const char* AName, std::string_view AText) {
  return std::string("\"") + AName + "\":\"" + TExcelACParser::JsonEscapeText(AText) + "\"";
}

// A node's detail is either markup the parser built itself or plain text (a message, a node
// text); only the first passes as it is, so a workbook name never reaches the page as markup.
struct TDetail {
  std::string Text;
  // False by default, so a detail whose origin nobody stated is escaped rather than passed on as
  // markup.
  bool Markup = false;
};

// One level-2 node before it is written. An index of -1 means the node has no such link. MapIdx
// counts in the list that Kind implies: unmatched accounts for "map", auxiliary items for
// "auxmap", opening issues for "beginissue". Nodes made from a message carry ErrIdx instead, so a
// "map" node with MapIdx -1 is an account question that came from a message.
struct TItemNode {
  int32_t Id = 0;
  int32_t Group = 0;
  const char* Kind = "";
  int32_t MapIdx = -1;
  int32_t ErrIdx = -1;
  // Running number from 1 among the open questions of groups 1 and 6; other nodes leave it 0.
  int32_t UiRow = 0;
  bool Handle = false;
  const char* Color = nullptr;
  // May stay empty; the writer then shows Text as the detail.
  TDetail Detail;
  std::string Text;
};

// Appends nodes to one growing JSON array in the order of the calls. The tree shape exists only in
// the "parent_id" values, so a group is written just before its items.
class TTreeWriter {
 public:
  // The count is written before any child exists, so the caller must know it beforehand and then
  // write exactly that many items. For id 1 and count 3 the code is "G1" and the title gets " (3)"
  // appended.
  void group(int32_t AId, const char* ATitle, int32_t ACount, const char* AColor) {
    std::string s = "{" + numMember("id", AId) + ",\"level\":1,\"parent_id\":0," +
                    textMember("code", "G" + std::to_string(AId)) + ",\"node_kind\":\"group\",\"map_idx\":-1," +
                    "\"err_idx\":-1," + numMember("child_count", ACount);
    if (AColor) s += "," + textMember("font_color", AColor);
    s += "," + textMember("text", std::string(ATitle) + " (" + std::to_string(ACount) + ")") + "}";
    add(s);
  }
  void item(const TItemNode& ANode) {
    std::string detail = ANode.Detail.Text.empty() ? ANode.Text : ANode.Detail.Text;
    // The fallback to Text is plain text even when Markup is set, so an empty detail takes the
    // escaping branch too. Without the second condition a name out of the workbook would be
    // written as markup.
    if (!ANode.Detail.Markup || ANode.Detail.Text.empty())
      detail = "<div style=\"position:relative;left:0;top:0;width:100%;height:24;line-height:24;\">" +
               TExcelACParser::HtmlEscapeText(detail) + "</div>";
    // The code joins group and node id: node 10004 in group 1 becomes "G1-10004".
    std::string s = "{" + numMember("id", ANode.Id) + ",\"level\":2," + numMember("parent_id", ANode.Group) + "," +
                    textMember("code", "G" + std::to_string(ANode.Group) + "-" + std::to_string(ANode.Id)) + "," +
                    textMember("node_kind", ANode.Kind) + "," + numMember("map_idx", ANode.MapIdx) + "," +
                    numMember("err_idx", ANode.ErrIdx) + "," + numMember("ui_row", ANode.UiRow) +
                    ",\"child_count\":0," + numMember("handle", ANode.Handle ? 1 : 0);
    if (ANode.Color) s += "," + textMember("font_color", ANode.Color);
    // The detail has two layers: it is HTML by now, and textMember escapes that HTML once more for
    // the JSON string.
    s += "," + textMember("detail", detail) + "," + textMember("text", ANode.Text) + "}";
    add(s);
  }
  // The bracket is added to a copy, so FText stays open for more nodes. With no node written the
  // result is "[]".
  std::string result() { return FText + "]"; }

 private:
  void add(const std::string& ANode) {
    // FText starts as "[", so a size of 1 means no node yet and no comma is due.
    if (FText.size() > 1) FText += ",";
    FText += ANode;
  }
  std::string FText = "[";
};

// The node a message is listed under. Question tree: an open account question no listed
// account answers (MapQuestion), the opening-data choice, the book name, and every handled
// message (Done). Hint tree: the other errors, automatic corrections and hints, and the two
// summary nodes. An account question about a listed account goes to the errors there: the
// account node asks the question, the message shows where the workbook needs it.
enum class TPlace { MapQuestion, BeginChoice, ShopName, Done, Error, Auto, GapSummary, Hint, CloseSummary };

// The order of the tests decides. A handled message is Done whatever its level or category, and an
// account question is taken out before the level is looked at, so it cannot end among the
// corrections or hints. Categories 41 and 47 get places of their own because their messages are
// folded into one node each.
TPlace placeOf(const TExcelACParseError& AMessage, bool AAboutListedAccount) {
  if (AMessage.Handled) return TPlace::Done;
  if (TExcelACParser::IsAccountError(AMessage)) return AAboutListedAccount ? TPlace::Error : TPlace::MapQuestion;
  if (AMessage.Level == aelError)
    return AMessage.Category == 80 ? TPlace::ShopName : AMessage.Category == 94 ? TPlace::BeginChoice : TPlace::Error;
  if (AMessage.Level == aelAuto) return AMessage.Category == 41 ? TPlace::GapSummary : TPlace::Auto;
  return AMessage.Category == 47 ? TPlace::CloseSummary : TPlace::Hint;
}

// The trimmed text after the first "：", or the whole trimmed text without one.
std::string afterColon(std::string_view AText) {
  const std::string_view t = TrimBlanks(AText);
  // Only the full-width colon counts here. "凭证编号断号：记-3" gives "记-3".
  const size_t at = t.find("：");
  return std::string(at == std::string_view::npos ? t : TrimBlanks(t.substr(at + std::string_view("：").size())));
}

}  // namespace

// Finds a short title for a message, from the most specific source to the least: the text before a
// colon, the fixed name of the category, the beginning of the message, and a general word when the
// message is blank.
std::string TExcelACParser::MessageCategoryName(const TExcelACParseError& AError) {
  const std::string_view t = TrimBlanks(AError.Message);
  size_t at = t.find("：");
  // The ASCII colon is tried only when there is no full-width one, so a time or ratio ahead of a
  // "：" does not cut the title short.
  if (at == std::string_view::npos) at = t.find(':');
  // A colon at position 0 would give an empty title, so such a message goes on to its category
  // name.
  if (at != std::string_view::npos && at > 0) return std::string(t.substr(0, at));
  switch (AError.Category) {
    case 40: return "凭证编号重复";
    case 41: return "凭证编号断号";
    case 42: return "零金额分录";
    case 43: return "已识别期初";
    case 44: return "期初借贷不平";
    case 46: return "跨年结转已跳过";
    case 47: return "期末结账凭证未采用";
    case 80: return "账套名称重复";
    case 94: return "期初数据";
    default: break;
  }
  std::string name = utf8Copy(t, 0, 18);
  return name.empty() ? "处理信息" : name;
}

// Works in two passes over snapshots of the lists: first each message gets its place and the
// groups are counted, then the nodes are written by the same tests. A test changed in one pass
// must change in the other, or a "child_count" no longer matches its children. Part 0 leaves out
// empty groups; any part other than 0 and 1 gives an empty array.
std::string TExcelACParser::asInfoTreeJson(int32_t APart) {
  if (APart != 0 && APart != 1) return "[]";
  std::vector<TExcelACUnmatchedAcc> accs;  // the counted ones, with their positions
  // Accounts with AutoNew set are left out, so an index in accs is not a position in FUnmatched.
  // If positions 0 and 2 remain, accPos is {0, 2} and the node ids are 10000 and 10002. The detail
  // and choice calls need the FUnmatched position.
  std::vector<int32_t> accPos;
  TExcelACUnmatchedAcc u;
  for (int32_t i = 0; i < FUnmatched.Count(); ++i)
    if (FUnmatched.TryGetItem(i, u) && !u.AutoNew) {
      accs.push_back(u);
      accPos.push_back(i);
    }
  std::vector<TExcelACParseError> errs;
  TExcelACParseError e;
  // A failed read still adds a default entry, which keeps the index in errs equal to the position
  // in FBook.Errors that ErrIdx reports.
  for (int32_t i = 0; i < FBook.Errors.Count(); ++i) errs.push_back(FBook.Errors.TryGetItem(i, e) ? e : TExcelACParseError{});
  auto concernsCounted = [&](const TExcelACParseError& AError) {
    for (const TExcelACUnmatchedAcc& a : accs)
      if (ErrorConcernsUnmatched(AError, a)) return true;
    return false;
  };
  // Where each message is listed, decided once: counting and writing both follow it, so a
  // message is listed exactly once and an error never counts without a node of its own.
  std::vector<TPlace> places;
  // Runs parallel to errs: places[i] belongs to errs[i].
  for (const TExcelACParseError& m : errs) places.push_back(placeOf(m, concernsCounted(m)));
  auto placed = [&](TPlace APlace) {
    int32_t n = 0;
    for (TPlace p : places) n += p == APlace ? 1 : 0;
    return n;
  };
  std::vector<TExcelACListAuxItem> items;
  TExcelACListAuxItem item;
  for (int32_t i = 0; i < FListAuxItems.Count(); ++i) items.push_back(FListAuxItems.TryGetItem(i, item) ? item : TExcelACListAuxItem{});
  // Does not ask for AuxHandled, so an item typed by the automatic rules is listed as handled as
  // well.
  auto isTyped = [](const TExcelACListAuxItem& AItem) {
    return AItem.Kind == lakConfirmed && AItem.AuxType != latUnknown && AItem.AuxType != latPending;
  };

  // The counting pass.
  int32_t P = placed(TPlace::MapQuestion), H = placed(TPlace::Done), A = 0;
  for (const TExcelACUnmatchedAcc& a : accs) (a.Handled ? H : P) += 1;
  for (const TExcelACListAuxItem& x : items) {
    if (IsListAuxPending(x))
      ++A;
    else if (isTyped(x))
      ++H;
  }
  const int32_t S = placed(TPlace::ShopName), B = placed(TPlace::BeginChoice), E = placed(TPlace::Error);
  // All gap messages together count as one, as they share a node: three corrections and five gaps
  // make U = 4. The closing vouchers do the same for N.
  const int32_t U = placed(TPlace::Auto) + (placed(TPlace::GapSummary) > 0 ? 1 : 0);
  const int32_t N = placed(TPlace::Hint) + (placed(TPlace::CloseSummary) > 0 ? 1 : 0);

  TTreeWriter w;
  // The id is a base plus the message's position. Base 20000 serves several groups, which works
  // because a message has one place and so appears once in a tree.
  auto messageNode = [&](int32_t AIdBase, int32_t AGroup, const char* AKind, int32_t APos, bool AHandle,
                         const char* AColor) {
    TItemNode n;
    n.Id = AIdBase + APos;
    n.Group = AGroup;
    n.Kind = AKind;
    n.ErrIdx = APos;
    n.Handle = AHandle;
    n.Color = AColor;
    n.Text = MessageCategoryName(errs[size_t(APos)]);
    n.Detail = {LocatedMessageText(errs[size_t(APos)]), false};
    return n;
  };
  auto accountText = [](const TExcelACUnmatchedAcc& a) {
    return (a.SrcFullName.empty() ? a.SrcName : a.SrcFullName) + " · " + BeginSourceText(a.SrcFrom);
  };
  const int32_t errCount = static_cast<int32_t>(errs.size());

  if (APart == 0) {
    if (P >= 1) {
      w.group(1, "科目对应确认", P, kOpenColor);
      int32_t uiRow = 0;
      for (size_t k = 0; k < accs.size(); ++k) {
        if (accs[k].Handled) continue;
        TItemNode n;
        n.Id = 10000 + accPos[k];
        n.Group = 1;
        n.Kind = "map";
        n.MapIdx = accPos[k];
        n.UiRow = ++uiRow;
        n.Handle = true;
        n.Color = kOpenColor;
        n.Text = accountText(accs[k]);
        // Takes the FUnmatched position, not k, and returns markup, hence the flag.
        n.Detail = {UnmatchedDetailHtml(accPos[k]), true};
        w.item(n);
      }
      for (int32_t i = 0; i < errCount; ++i)
        if (places[size_t(i)] == TPlace::MapQuestion) w.item(messageNode(20000, 1, "map", i, true, kOpenColor));
    }
    if (A >= 1) {
      w.group(6, "辅助对应确认", A, kOpenColor);
      int32_t uiRow = 0;
      for (size_t k = 0; k < items.size(); ++k) {
        if (!IsListAuxPending(items[k])) continue;
        TItemNode n;
        n.Id = 60000 + int32_t(k);
        n.Group = 6;
        n.Kind = "auxmap";
        n.MapIdx = int32_t(k);
        n.UiRow = ++uiRow;
        n.Handle = true;
        n.Color = kOpenColor;
        n.Text = ListAuxDisplayName(items[k]);
        n.Detail = {ListAuxDetailHtml(int32_t(k)), true};
        w.item(n);
      }
    }
    // These groups count for themselves further down, so they have no share in P, H or A.
    if (FBeginIssues.Count() > 0) {
      std::vector<TExcelACBeginIssue> issues;
      TExcelACBeginIssue x;
      // Placeholders again, so that k below is also the position BeginIssueDetailHtml expects.
      for (int32_t i = 0; i < FBeginIssues.Count(); ++i) issues.push_back(FBeginIssues.TryGetItem(i, x) ? x : TExcelACBeginIssue{});
      struct TIssueGroup {
        int32_t Group;
        const char* Title;
        int32_t IdBase;
        bool Handle;
        const char* Color;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        bool (*Takes)(const TExcelACBeginIssue&);
      };
      // The table order is the display order. The filters exclude one another, so an issue is
      // listed at most once; a handled issue of bucket 2 or 3 matches none of them.
      const TIssueGroup groups[] = {
          {16, "本表不能导入", 80000, false, kOpenColor, [](const TExcelACBeginIssue& i) { return i.Bucket == 1; }},
          {12, "请你选定或确认", 81000, true, kOpenColor,
           [](const TExcelACBeginIssue& i) { return !i.Handled && (i.Bucket == 2 || i.Bucket == 3); }},
          {17, "未能新增", 83000, false, nullptr, [](const TExcelACBeginIssue& i) { return i.Bucket == 4; }},
      };
      for (const TIssueGroup& g : groups) {
        int32_t count = 0;
        // Counting and writing use the same Takes, which keeps the group's number equal to its
        // items.
        for (const TExcelACBeginIssue& i : issues) count += g.Takes(i) ? 1 : 0;
        if (count < 1) continue;
        w.group(g.Group, g.Title, count, g.Color);
        for (size_t k = 0; k < issues.size(); ++k) {
          if (!g.Takes(issues[k])) continue;
          TItemNode n;
          n.Id = g.IdBase + int32_t(k);
          n.Group = g.Group;
          n.Kind = "beginissue";
          n.MapIdx = int32_t(k);
          n.Handle = g.Handle;
          n.Color = g.Color;
          n.Text = issues[k].Title;
          n.Detail = {BeginIssueDetailHtml(int32_t(k)), true};
          w.item(n);
        }
      }
    }
    if (B >= 1) {
      w.group(7, "期初数据", B, kOpenColor);
      for (int32_t i = 0; i < errCount; ++i)
        if (places[size_t(i)] == TPlace::BeginChoice) w.item(messageNode(70000, 7, "beginchoice", i, true, kOpenColor));
    }
    if (S >= 1) {
      w.group(2, "账套名称", S, kOpenColor);
      for (int32_t i = 0; i < errCount; ++i)
        if (places[size_t(i)] == TPlace::ShopName) w.item(messageNode(20000, 2, "shopname", i, true, kOpenColor));
    }
    if (H >= 1) {
      w.group(5, "已处理", H, kDoneColor);
      for (size_t k = 0; k < accs.size(); ++k) {
        if (!accs[k].Handled) continue;
        TItemNode n;
        // The same id as under group 1: an account that becomes handled keeps its id and changes
        // only its parent, kind of colour and text.
        n.Id = 10000 + accPos[k];
        n.Group = 5;
        n.Kind = "map";
        n.MapIdx = accPos[k];
        n.Handle = true;
        n.Color = kDoneColor;
        n.Text = accountText(accs[k]);
        const std::string choice = AccMapChoiceText(accPos[k]);
        if (!choice.empty()) n.Text += "    " + choice;
        // Detail was never set, so the writer shows the name with the chosen account as the
        // detail.
        w.item(n);
      }
      for (size_t k = 0; k < items.size(); ++k) {
        if (!isTyped(items[k])) continue;
        TItemNode n;
        // A base other than the 60000 of the pending items, so here the id does change once an
        // item has its type.
        n.Id = 61000 + int32_t(k);
        n.Group = 5;
        n.Kind = "auxmap";
        n.MapIdx = int32_t(k);
        n.Handle = true;
        n.Color = kDoneColor;
        n.Text = ListAuxDisplayName(items[k]);
        const std::string label = AuxTypeLabel(items[k].AuxType, items[k].CustomGroupName);
        if (!label.empty()) n.Text += "    " + label;
        w.item(n);
      }
      for (int32_t i = 0; i < errCount; ++i) {
        const TExcelACParseError& m = errs[size_t(i)];
        if (places[size_t(i)] != TPlace::Done) continue;
        // The book name and the opening-data choice keep their own kind and the handle flag after
        // being handled; other handled messages become "done" nodes without it.
        if (m.Category == 80 || m.Category == 94) {
          w.item(messageNode(20000, 5, m.Category == 80 ? "shopname" : "beginchoice", i, true, kDoneColor));
        } else {
          TItemNode n = messageNode(20000, 5, "done", i, false, kDoneColor);
          // The prefix joins a plain-text detail, so both are escaped together when written.
          n.Detail.Text = "[错误] " + n.Detail.Text;
          w.item(n);
        }
      }
    }
    return w.result();
  }

  // The hint tree: its three groups always.
  w.group(2, "错误处理", E, nullptr);
  for (int32_t i = 0; i < errCount; ++i)
    if (places[size_t(i)] == TPlace::Error) w.item(messageNode(20000, 2, "error", i, false, nullptr));
  w.group(3, "自动纠正", U, nullptr);
  // Doubles as the "any gap seen" flag and as the ErrIdx of the summary node, which points to the
  // first gap message.
  int32_t firstGap = -1;
  std::string gapDetail;
  for (int32_t i = 0; i < errCount; ++i) {
    const TExcelACParseError& m = errs[size_t(i)];
    if (places[size_t(i)] == TPlace::Auto) {
      w.item(messageNode(30000, 3, "auto", i, false, nullptr));
      continue;
    }
    if (places[size_t(i)] != TPlace::GapSummary) continue;
    if (firstGap < 0) {
      firstGap = i;
      gapDetail = WrapDetailText("已自动按填制日期重排为连续编号。缺号如下：");
    }
    // Each gap message adds only the text after its colon, since the heading already says what the
    // list is about.
    gapDetail += WrapDetailText(afterColon(m.Message));
  }
  // Written after the loop, when all gaps are collected, so the summary stands last in its group.
  // It is the extra 1 in U.
  if (firstGap >= 0) {
    TItemNode n;
    n.Id = 35000;
    n.Group = 3;
    n.Kind = "auto";
    n.ErrIdx = firstGap;
    n.Text = "凭证编号断号";
    n.Detail = {gapDetail, true};
    w.item(n);
  }
  w.group(4, "提示", N, nullptr);
  int32_t firstClose = -1;
  std::string closeDetail;
  for (int32_t i = 0; i < errCount; ++i) {
    const TExcelACParseError& m = errs[size_t(i)];
    if (places[size_t(i)] == TPlace::Hint) {
      w.item(messageNode(40000, 4, "hint", i, false, nullptr));
      continue;
    }
    if (places[size_t(i)] != TPlace::CloseSummary) continue;
    if (firstClose < 0) {
      firstClose = i;
      closeDetail = WrapDetailText("已识别为期末结转凭证，未采用 Excel 中的原凭证，由系统自行结转。明细如下：");
    }
    const std::string_view t = TrimBlanks(m.Message);
    const size_t open = t.find("（"), close = t.find("）");
    // The details are expected in the first pair of full-width brackets: "凭证（记-12）未采用" gives
    // "记-12". With a bracket missing or the pair reversed, the text after the colon is used.
    if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
      // The bracket takes several bytes in UTF-8, so its whole length is skipped rather than one
      // char.
      const size_t from = open + std::string_view("（").size();
      closeDetail += WrapDetailText(TrimBlanks(t.substr(from, close - from)));
    } else {
      closeDetail += WrapDetailText(afterColon(m.Message));
    }
  }
  // The closing counterpart of the gap summary, and the extra 1 in N.
  if (firstClose >= 0) {
    TItemNode n;
    n.Id = 36000;
    n.Group = 4;
    n.Kind = "hint";
    n.ErrIdx = firstClose;
    n.Text = "期末结账凭证未采用";
    n.Detail = {closeDetail, true};
    w.item(n);
  }
  return w.result();
}
