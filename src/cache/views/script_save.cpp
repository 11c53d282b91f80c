/*
 * Turns a page script's save call into packed row text and hands it to the cache. Access is
 * checked first, the table name is resolved to a plug-in branch or a scene, and id and option then
 * select add, edit or delete. Each path settles the row's id and serial, works out tree and
 * account fields where the scene has them, and calls updateClientEditDataToCash, whose callback
 * informs the page. Every refusal comes before the first hand-over, so a refused call writes no
 * row.
 */
#include "cache/views/script_save.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "cache/cash_engine.h"
#include "cache/code_levels.h"
#include "cache/row_serial.h"
#include "cache/scenes.h"
#include "cache/views/cash_data_views.h"
#include "cache/voucher_keys.h"
#include "net/plus_pages.h"
#include "runtime/escaping.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/text_fields.h"
#include "script/fix_table.h"

namespace {
constexpr const char* kSaveChannel = "数据保存";
constexpr const char* kVoucherTrace = "凭证落库排查";

bool hostInstalled() { return bool(cachePageHooks().CurHtml); }

std::string curPageName() {
  const TCachePageHooks hooks = cachePageHooks();
  TCachePage* page = hooks.CurHtml ? hooks.CurHtml() : nullptr;
  return page ? page->workName() : std::string();
}

void toast(const std::string& message) { cacheCallJavaScript("toast", {message, "2"}); }

TScriptSaveOutcome stored(TScriptSaveOutcome& out, int32_t id, uint64_t sn) {
  out.stored = true;
  out.id = id;
  out.sn = sn;
  return out;
}

// Scripts may leave out trailing arguments; a missing one reads as empty text.
std::string arg(const std::vector<std::string>& a, size_t i) { return i < a.size() ? a[i] : std::string(); }

// The level of a dash-joined code is its number of parts: "5-12-30" gives 3, and a code without a
// dash gives 1.
int32_t codeParts(const std::string& code) { return int32_t(std::count(code.begin(), code.end(), '-')) + 1; }


// A flag of the row: the first non-empty of the keys, else "0".
std::string firstOf(const std::string& row, const char* a, const char* b) {
  std::string v = getPackValue(row, a, "");
  if (v.empty() && b) v = getPackValue(row, b, "");
  return v.empty() ? "0" : v;
}

// Reads a flag of the parent account under its first key, then under the second if there is one. A
// top-level row, absent views or an empty value all give "0".
std::string parentFlag(TCashDataViews* views, int32_t parentId, const char* a, const char* b) {
  if (parentId <= 0 || !views) return "0";
  std::string v = views->getKeyValue(cs_ac_code, "id", IntText(parentId), a);
  if (v.empty() && b) v = views->getKeyValue(cs_ac_code, "id", IntText(parentId), b);
  return v.empty() ? "0" : v;
}

// The whole text must be a number within the range: for 0 to 2, "2" passes while "2x", "3" and
// empty text fail.
bool intIn(const std::string& text, int32_t lo, int32_t hi) {
  int32_t v = 0;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, v);
  return !text.empty() && ec == std::errc() && p == end && v >= lo && v <= hi;
}

// Whether the code is the old code's descendant: it continues the old code, after a "-" in a
// parent tree (there "12-34" is no child of "12-3").
bool isDescendantCode(const std::string& code, const std::string& oldCode, uint8_t treeStyle) {
  if (oldCode.empty() || code.size() <= oldCode.size() || !code.starts_with(oldCode)) return false;
  // Outside parent trees the codes carry no separator, so a longer code with the same beginning is
  // enough: "100101" lies below "1001".
  return treeStyle != 1 || code[oldCode.size()] == '-';
}

// Shared with the callbacks through a shared_ptr, because they may run after the save call has
// returned and its locals are gone.
struct TSaveRecord {
  std::string cashDataInfo;
  std::vector<std::string> rows;
  int32_t thisID = 0;
};
}  // namespace

bool fixTableAccessAllowed(const std::string& table, bool write, std::string& message) {
  TFixTableMeta meta;
  // A table without metadata is not restricted here. For the rest, the plug-in identity is taken
  // from the page in front, not from anything the script passes.
  if (!getFixTableMeta(table, meta)) return true;
  std::string group, name;
  pluginIdentityFromPath(curPageName(), group, name);
  return checkFixTableWrite(group, name, table, write, message);
}

// Takes both field forms, a one-letter key directly followed by its value and a longer key with a
// colon: "P12|wk:abc" sets P to 12 and wk to abc. Fields already in the row are overwritten, and
// empty parts and lone letters are skipped.
void mergePackFields(std::string& row, const std::string& fields) {
  size_t start = 0;
  while (start <= fields.size()) {
    size_t end = fields.find('|', start);
    if (end == std::string::npos) end = fields.size();
    const std::string part = fields.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    const size_t colon = part.find(':');
    if (colon != std::string::npos && colon >= 1)
      setPackValue(row, part.substr(0, colon), part.substr(colon + 1));
    else if (part.size() >= 2)
      setPackValue(row, part.substr(0, 1), part.substr(1));
  }
}

void stampPlusPageParams(std::string& row) {
  // Values that came with the row are removed first, so the page parameters can only stem from the
  // current page. Without an installed host they are simply left out.
  deletePackValue(row, "cp");
  deletePackValue(row, "cg");
  if (hostInstalled()) setPlusPageParams(curPageName(), row);
}

TScriptSaveOutcome jsScriptSaveToCash(const TScriptSaveCall& call) {
  WriteLog("jsScriptSaveToCash", kSaveChannel, 2);
  TScriptSaveOutcome out;
  // Shows the message to the user and also returns it to the caller; the outcome stays unstored.
  const auto refuse = [&out](const std::string& message) {
    toast(message);
    out.refusal = message;
    return out;
  };
  const std::vector<std::string>& a = call.args;
  if (a.size() < 2 || a[0].empty()) return out;
  const std::string& table = a[0];
  std::string message;
  if (!fixTableAccessAllowed(table, true, message)) {
    return refuse(message.empty() ? "同组私表禁止直写" : message);
  }
  TCashData* c = g_cashData.load();
  if (!c) return out;
  TCashDataViews* views = g_cashDataViews.load();

  TCashSceneStyle scene = cs_none;
  std::string water;
  // A hit fills scene and water as well. The shared pointer is kept to the end of the call because
  // a raw pointer to the branch is used further down.
  const std::shared_ptr<TCashSceneData> branch = c->plusBranchForTable(table, scene, water);
  if (branch) {
    std::string group, pageName;
    splitPlusHtmlPath(curPageName(), group, pageName);
    if (!plusTableWriterAllowed(table, pageName)) {
      WriteLog("SaveToCash deny owner name=" + table + " cp=" + pageName, "plus_save", 2);
      return refuse("同组私表只能由所有者写入");
    }
    WriteLog("SaveToCash plus hit name=" + table + " scene=" + std::string(cashSceneName(scene)) + " water=" + water,
             "plus_save", 2);
  } else {
    const int s = cashSceneByScriptName(table, false);
    if (s < 0) {
      WriteLog("SaveToCash 找不到场景 " + table, kSaveChannel, 2);
      return refuse("插件表还没装进缓存，请先执行 reloadplus 后重新打开页面");
    }
    scene = TCashSceneStyle(s);
    if (isUnknownScene(scene) || isMarkerScene(scene)) {
      return refuse("这个场景不能保存");
    }
  }

  const std::string rowArg = arg(a, 2);
  const int32_t id = TextToInt32Def(arg(a, 3), 0);
  const uint8_t option = uint8_t(TextToInt32Def(arg(a, 4), 0));
  const std::string extra = arg(a, 5);

  uint8_t op = 0;
  auto rec = std::make_shared<TSaveRecord>();
  // The id and option pair decides the operation: no id with option 0 adds, an id with option 0
  // edits, an id with option 1 deletes. Other pairs end here, and a delete without an id also gets
  // a message.
  if (id <= 0 && option == 0) {
    op = 1;
    // An id fixed by the caller goes first; otherwise plug-in branches and scenes each draw from
    // their own source.
    rec->thisID = call.presetId       ? call.presetId
                  : branch            ? c->allocPlusId(branch.get())
                                      : c->getSceneNewID(scene, true);
  } else if (id > 0 && option == 0) {
    op = 2;
    rec->thisID = id;
  } else if (id > 0 && option == 1) {
    op = 3;
    rec->thisID = id;
  } else {
    WriteLog("SaveToCash 参数无法识别 scene=" + table + " id=" + IntText(id) + " option=" + IntText(option), kSaveChannel, 2);
    return option == 1 ? refuse("未找到要删除的数据") : out;
  }
  // A reference into the shared record, so an id corrected during the look-up below also reaches
  // the callbacks.
  int32_t& thisID = rec->thisID;

  // Plug-in tables are treated as flat. Style 1 builds codes from ids joined by "-", while style 2
  // takes the code from the row's C field.
  const uint8_t treeStyle = branch ? 0 : g_database.Tables[g_database.getTableIndex(scene)].treeStyle;
  const bool acCode = !branch && scene == cs_ac_code;

  TCashSceneData* const own = branch ? branch.get() : c->sceneSlot(scene);
  uint64_t sn = 0;
  TCashDataNode found;
  if (op == 1) {
    sn = call.presetSn != 0 ? call.presetSn : drawRowClientSn(own, false);
  } else {
    found = branch ? c->plusNodeById(branch.get(), thisID) : c->getCashIndexExByID(scene, thisID, true);
    const uint64_t extraSn = uint64_t(getPackInt64Ex(extra, "E", 0));
    // When the id finds nothing, the serial in the extra argument is tried, so a row whose id
    // differs from the one the page knows can still be found. Branches look up by id alone.
    if (found.d.base.id == 0 && !branch && extraSn != 0) found = c->getCashIndexExBySN(scene, extraSn, true);
    if (found.d.base.id == 0) {
      WriteLog("SaveToCash 缓存未找到 scene=" + table + " id=" + IntText(thisID) + " option=" + IntText(op) + " extra=" + extra,
               kSaveChannel, 2);
      return refuse(op == 3 ? "未找到要删除的数据" : "未找到要保存的数据");
    }
    // From here on the cached row's id and serial count, not the ones the script sent.
    thisID = found.d.base.id;
    sn = found.d.base.sn;
    // A cached row without a serial gets a new one now, since the text sent on identifies the row
    // by id and serial together.
    if (sn == 0) {
      sn = drawRowClientSn(own, false);
      WriteLog("凭证落库排查 SaveToCash heal cacheSn=0 scene=" + table + " id=" + IntText(thisID) +
                   " newSn=" + std::to_string(sn) + " option=" + IntText(op),
               kVoucherTrace, 2);
    }
  }

  // The last step for each outgoing row, run after all other fields are set so that the water mark
  // and page parameters can't be overwritten by merged ones.
  const auto finish = [&](std::string& row) {
    // A voucher's compact body is no packed text, and vouchers are never plug-in rows.
    if (row.find("~1|") != std::string::npos) return;
    if (!water.empty()) setPackValue(row, "wk", water);
    stampPlusPageParams(row);
  };

  if (op == 3) {
    if (acCode && views) {
      bool beginUsed = false, fenluUsed = false, draftUsed = false;
      const bool allowed = views->acCodeDeleteOccupyCheck(thisID, beginUsed, fenluUsed, draftUsed);
      const auto flag = [](bool b) { return std::string(b ? "-1" : "0"); };
      WriteLog("科目删除占用：科目ID=" + IntText(thisID) + " 编码=" + found.strValue.level_code + " 期初占用=" +
                   flag(beginUsed) + " 分录占用=" + flag(fenluUsed) + " 草稿占用=" + flag(draftUsed) +
                   " 是否允许删=" + flag(allowed),
               "科目删除占用", 2);
      // An account still in use is not deleted. The page learns this through its own script call
      // instead of a toast, and the outcome stays unstored without a refusal text.
      if (!allowed) {
        cacheCallJavaScript("OnAcCodeDeleteDenied", {"1"});
        return out;
      }
    }
    // A delete needs only the identity: id 15 with serial 900 gives "I15|E900" before the
    // finishing fields are added.
    std::string row = "I" + IntText(thisID) + "|E" + std::to_string(sn);
    finish(row);
    rec->cashDataInfo = row;
    c->updateClientEditDataToCash(
        scene, 3, row, false,
        [rec](int32_t, uint8_t status, const std::string& text) {
          cacheCallJavaScript("OnSaveClientDataSuccess", {IntText(rec->thisID), IntText(status), text});
        },
        call.written);
    return stored(out, thisID, sn);
  }

  // Add and edit: the row with its ids.
  std::string row = call.dataIsText ? rowArg : call.inputRowText;
  if (row.find("~1|") == std::string::npos) {
    if (!row.empty()) row += "|";
    row += "I" + IntText(thisID) + "|E" + std::to_string(sn);
    if (!extra.empty()) {
      std::string fields = extra;
      // The serial was settled above, so the one in the extra argument is taken out before merging
      // and can't replace it.
      deletePackValue(fields, "E");
      mergePackFields(row, fields);
    }
  } else {
    // A voucher body is not made of packed fields, so its ids are set inside the body instead of
    // being appended.
    row = voucherBodySetIds(row, thisID, sn);
  }
  const auto setTitleFromInput = [&](std::string& text) {
    const std::string title(TrimBlanks(call.codeTitle));
    // The separately typed title applies only to accounts saved from input fields. Its vertical
    // bars are encoded because a bare one would start a new field.
    if (acCode && !call.dataIsText && !title.empty()) setPackValue(text, "T", encodeVerticalBar(title));
  };
  // The excluded id keeps an edited account from clashing with its own title; an add passes 0,
  // having no earlier row.
  const auto siblingTitleTaken = [&](const std::string& text, int32_t parent, int32_t exclude) {
    int32_t existId = 0;
    return acCode && views &&
           views->acCodeSiblingTitleExists(parent, std::string(TrimBlanks(getPackValue(text, "T", ""))), exclude,
                                           existId);
  };

  if (op == 1) {
    WriteLog("凭证落库排查 SaveToCash add scene=" + table + " id=" + IntText(thisID) + " sn=" + std::to_string(sn) +
                 " extraE=" + std::to_string(uint64_t(getPackInt64Ex(extra, "E", 0))),
             kVoucherTrace, 2);
    int32_t parentId = getPackInt(row, "P", 0);
    if (treeStyle == 1 || treeStyle == 2) {
      if (parentId < 1) {
        // A top-level row of a parent tree uses its own id as code and stands at level 1.
        if (treeStyle == 1) row += "|C" + IntText(thisID);
        row += "|L1";
      } else {
        const TCashDataNode parent = c->getCashIndexExByID(scene, parentId, true);
        const bool parentFound = parent.d.base.id != 0;
        if (parentFound) {
          // The look-up can answer with a row under a different id; P is then rewritten so that
          // the new row points at the id the cache really holds.
          if (parent.d.base.id != parentId) {
            parentId = parent.d.base.id;
            deletePackValue(row, "P");
            row += "|P" + IntText(parentId);
          }
          row += "|F" + std::to_string(parent.d.base.sn);
        }
        if (treeStyle == 1) {
          std::string prefix = parentFound ? parent.strValue.level_code : std::string();
          // A parent that is not cached or has no code is represented by its id. Under parent code
          // "5-12", new row 30 gets code "5-12-30" and level 3.
          if (prefix.empty()) prefix = IntText(parentId);
          const std::string code = prefix + "-" + IntText(thisID);
          row += "|C" + code + "|L" + IntText(codeParts(code));
        } else {
          // A missing parent or one at level 0 counts as level 1, so a row below a parent never
          // gets less than level 2.
          row += "|L" + IntText(std::max(parentFound ? parent.d.level.level : 0, 1) + 1);
        }
      }
      // N carries the number of children, which is 0 for a new row.
      row += "|N0";
    }
    if (acCode) {
      const std::string fa = parentFlag(views, parentId, "is_fixed_assets", "fa");
      const std::string bank = parentFlag(views, parentId, "is_bank_cash", nullptr);
      const std::string paper = parentFlag(views, parentId, "paper_type", "pt");
      // The fixed-asset flag is always inherited, overriding what the row says. The bank and paper
      // types below are inherited only when the row has no valid value of its own.
      setPackValue(row, "is_fixed_assets", fa);
      setPackValue(row, "fa", fa);
      if (!intIn(getPackValue(row, "is_bank_cash", ""), 0, 2)) setPackValue(row, "is_bank_cash", bank);
      std::string given = getPackValue(row, "paper_type", "");
      if (given.empty()) given = getPackValue(row, "pt", "");
      if (!intIn(given, 0, 3)) {
        // The long and short keys are written together, because readers such as firstOf accept
        // either of them.
        setPackValue(row, "paper_type", paper);
        setPackValue(row, "pt", paper);
      }
      setTitleFromInput(row);
      WriteLog("[AcCode] SaveToCash add thisID=" + IntText(thisID) + " parentID=" + IntText(parentId) + " cashDataInfo=" + LogData(row),
               "ac_code_add", 2);
      if (siblingTitleTaken(row, parentId, 0)) {
        return refuse("同级下已有同名科目");
      }
    }
    finish(row);
    if (branch)
      WriteLog("SaveToCash add name=" + table + " id=" + IntText(thisID) + " sn=" + std::to_string(sn) +
                   " len=" + IntText(int64_t(row.size())) + " wk=" + getPackValue(row, "wk", "") +
                   " org=" + getPackValue(row, "org", "") + " head=" + LogData(row, 180),
               "plus_save", 2);
    rec->cashDataInfo = row;
    c->updateClientEditDataToCash(
        scene, 1, row, false,
        [](int32_t rid, uint8_t status, const std::string& text) {
          WriteLog("jsScriptSaveToCash cashdata.updateClientEditDataToCash新增数据回调", kSaveChannel, 2);
          cacheCallJavaScript("OnSaveClientDataSuccess", {IntText(rid), IntText(status), text});
        },
        call.written);
    return stored(out, thisID, sn);
  }

  // Edit.
  std::vector<std::string>& rows = rec->rows;
  // The edited row is always first and moved descendants follow. This is a copy, so the finished
  // text is put back into rows[0] after the tree fields are added.
  rows.push_back(row);
  const int32_t oldParentId = found.d.level.parent_id;
  const std::string oldCode = found.strValue.level_code;
  const int32_t oldLevel = found.d.level.level;
  int32_t parentId = getPackInt(row, "P", 0);
  if (treeStyle == 1 || treeStyle == 2) {
    std::string code;
    int32_t level = 1;
    if (parentId < 1) {
      if (treeStyle == 1) {
        code = IntText(thisID);
        row += "|C" + code;
      }
      row += "|L1";
    } else {
      TCashDataNode parent = c->getCashIndexExByID(scene, parentId, true);
      // A parent id above 999999999 that the cache doesn't know is replaced by the row's previous
      // parent, which keeps the row where it was instead of hanging it under an unknown one.
      if (parent.d.base.id == 0 && parentId > 999999999) {
        parentId = oldParentId;
        parent = c->getCashIndexExByID(scene, parentId, true);
        if (parentId > 0) setPackValue(row, "P", IntText(parentId));
      }
      if (parent.d.base.id != 0) row += "|F" + std::to_string(parent.d.base.sn);
      if (treeStyle == 1) {
        std::string prefix = parent.d.base.id != 0 ? parent.strValue.level_code : std::string();
        if (prefix.empty() && parentId > 0) prefix = IntText(parentId);
        code = prefix.empty() ? IntText(thisID) : prefix + "-" + IntText(thisID);
        row += "|C" + code;
        level = std::max(codeParts(code), 1);
      } else {
        level = std::max(parent.d.base.id != 0 ? parent.d.level.level : 0, 1) + 1;
      }
      row += "|L" + IntText(level);
    }
    // The child count is taken from the cached row, as editing a row does not change how many
    // children it has.
    row += "|N" + IntText(found.d.level.child_count);
    if (treeStyle == 2) code = getPackValue(row, "C", "");
    if (scene == cs_conf_custom || scene == cs_conf_supplier || scene == cs_conf_department)
      WriteLog("SaveToCash edit scene=" + table + " id=" + IntText(thisID) + " oldLevel=" + IntText(oldLevel) + " C=" + code +
                   " L=" + IntText(level),
               "parenttree", 2);
    std::string fa;
    if (acCode) {
      // With the parent unchanged the row keeps its own flag; after a move it takes the flag of
      // the new parent, and the descendants below receive the same value.
      fa = parentId == oldParentId ? firstOf(row, "is_fixed_assets", "fa")
                                   : parentFlag(views, parentId, "is_fixed_assets", "fa");
      setPackValue(row, "is_fixed_assets", fa);
      setPackValue(row, "fa", fa);
    }
    // Codes contain the path of their parents, so moving a row means rewriting the code and level
    // of everything beneath it. The old code is used to collect those rows before anything is
    // written.
    if (parentId != oldParentId) {
      std::vector<TCashDataNode> below;
      if (!oldCode.empty())
        for (TCashDataNode& d : c->getChildLevelData(scene, oldCode, false, true))
          if (isDescendantCode(d.strValue.level_code, oldCode, treeStyle)) below.push_back(std::move(d));
      // A row moved under itself or its own descendant would carry its own code in its prefix.
      const bool intoOwnSubtree =
          parentId == thisID ||
          std::any_of(below.begin(), below.end(), [&](const TCashDataNode& d) { return d.d.base.id == parentId; });
      if (parentId > 0 && intoOwnSubtree) {
        WriteLog("SaveToCash move into own subtree id=" + IntText(thisID) + " parent=" + IntText(parentId), kSaveChannel, 2);
        return refuse("不能移到自身或下级");
      }
      // Without a new code there is nothing to put in place of the old beginning, so the
      // descendants keep their codes and only the row itself is saved.
      if (treeStyle == 2 && code.empty()) {
        if (!below.empty()) WriteLog("SaveToCash acCode move without C id=" + IntText(thisID), kSaveChannel, 2);
        below.clear();
      }
      const std::string rule = treeStyle == 2 ? c->configValue("ac_book_bm", "42") : std::string();
      for (const TCashDataNode& d : below) {
        // Only the beginning is exchanged. When "5-12" moves under "8" its code becomes "8-12",
        // and its child "5-12-30" becomes "8-12-30" at level 3.
        const std::string newCode = code + d.strValue.level_code.substr(oldCode.size());
        const int32_t newLevel = treeStyle == 2 ? CodeLevel(newCode, rule) : codeParts(newCode);
        // The descendant keeps its own parent and both serials; only code and level change, plus
        // the fixed-asset flag for accounts.
        std::string text = "I" + IntText(d.d.base.id) + "|E" + std::to_string(d.d.base.sn) + "|F" +
                           std::to_string(d.d.level.p_sn) + "|P" + IntText(d.d.level.parent_id) + "|L" + IntText(newLevel) +
                           "|C" + newCode;
        if (acCode) text += "|is_fixed_assets:" + fa + "|fa:" + fa;
        rows.push_back(std::move(text));
      }
    }
  }
  rows[0] = row;
  setTitleFromInput(rows[0]);
  // A row that names no parent is compared with the accounts under its old one. The check stands
  // before the loop, so a duplicate title stops the descendants as well.
  if (siblingTitleTaken(rows[0], parentId != 0 ? parentId : oldParentId, thisID)) {
    return refuse("同级下已有同名科目");
  }
  rec->cashDataInfo = rows[0];
  for (size_t i = 0; i < rows.size(); ++i) {
    finish(rows[i]);
    TSaveClientDataPro done;
    // Only the last row carries the callbacks, so the page hears once for the whole move. It still
    // receives the text of the edited row, which is rows[0], even when the last row is a
    // descendant.
    if (i + 1 == rows.size())
      done = [rec](int32_t, uint8_t status, const std::string&) {
        WriteLog("jsScriptSaveToCash cashdata.updateClientEditDataToCash修改数据回调", kSaveChannel, 2);
        cacheCallJavaScript("OnSaveClientDataSuccess", {IntText(rec->thisID), IntText(status), rec->rows[0]});
      };
    c->updateClientEditDataToCash(scene, 2, rows[i], i > 0, std::move(done),
                                  i + 1 == rows.size() ? call.written : TEditWrittenPro());
  }
  return stored(out, thisID, sn);
}
