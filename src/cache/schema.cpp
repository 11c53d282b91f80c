/*
 * Turns a compact list of tables into a schema text, parses that text into g_database, and then
 * answers look-ups and writes SQL from the parsed tables. LoadDatabaseSchema drives the first
 * half: it builds the text, reads one table per piece and ends with the dictionary of column
 * types. While reading columns it also composes two SQLite expressions per table, which pack a row
 * into one string of index fields and one of data fields. Entry 0 of the table vector is a blank
 * table, so index 0 means "no table" in the look-ups. The schema has to be loaded before they can
 * find anything.
 */
#include "cache/schema.h"

#include <algorithm>
#include <charconv>

#include "cache/cache_text.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/strings.h"
#include "runtime/switches.h"

// Both globals are filled by LoadDatabaseSchema. Nothing here locks them, so the load must be
// finished before other threads look anything up.
TDovDatabase g_database;
std::string g_schemaText;

namespace {

// ---- the table list -------------------------------------------------------------------
// Compact column notation, expanded by buildSchemaText: "name" INTEGER DEFAULT 0, "name:t"
// TEXT DEFAULT "", "name=N" INTEGER DEFAULT N, anything with a blank is written as it stands;
// "[...]" flags before or after are kept where they stand. Indexes: "u" for unique, the
// columns in parentheses, an optional condition, "@name" for a given name and ">table" for
// the table named after "on" when it is not the table itself.
struct TTableSpec {
  // The level decides what a table is keyed by: 1 takes neither shop nor year, 2 a shop only, 3 a
  // shop and a year. levelAllows and getConShopIdAndYear both enforce this.
  const char* name;
  int level;
  const char* columns;
  const char* indexes;
  bool standardEnding;  // created_at:t, updated_at, deleted_at close the column list
};

// Row order sets the table index: "user" comes first and gets 1, after the blank entry 0. The
// expanded text is split again at dots, semicolons and commas, so a name or default must not
// contain a dot, and a column must not contain a comma. A row that lists created_at, updated_at or
// deleted_at itself has the last flag false, as the shared ending would repeat them.
constexpr TTableSpec kTables[] = {
{"user", 1, "name:t,headerurl TEXT,sex,phone:t,unionid:t,openid_gzh:t,subscribe_gzh,openid_min:t,account:t,password:t,password2:t,book_version=1,last_use_book", "u(id);(account);(password);(deleted_at)", true},
{"jsfile", 1, "text:t,sn:t", "u(id);(text);(deleted_at)", true},
{"ac_model", 1, "text:t,sn:t", "u(id);(text);(deleted_at)", true},
{"user_seller", 1, "user_id,seller_id", "u(id);u(user_id);u(seller_id);(deleted_at)", true},
{"seller", 1, "name:t,logo_id INTEGER DEFAULT \"\",industry_id,tax_sn:t,mark:t,address:t,service_phone:t,manage_id,manage_phone:t,is_stop", "u(id);(is_stop);(deleted_at)", true},
{"shop", 1, "seller_id,name:t,sn:t,logo_id,manage_wx_user,manage_user,beginusertime:t,workyear,workmonth,is_stop,ac_model,fa_simple_retired", "u(id);(name);(sn);(is_stop);(deleted_at)", true},
{"shop_yeardata", 1, "shop_id,year,havedocdata,haveexceldata,doc_count_total,doc_count_total_1", "u(id);(shop_id);(year);(deleted_at)", true},
{"shop_more", 1, "main_id,company_name:t,address:t,deleted_at", "u(id)@shopmore_index_id;(main_id)@shopmore_index_main_id;(deleted_at)@shopmore_index_deleted_at", false},
{"shop_user", 1, "shop_id,user_id,name TEXT DEFAULT \"admin\",versionbase=1,level,last_use_year", "u(id);(shop_id);(user_id);(deleted_at)", true},
{"manage_access", 1, "parent_id,parent:t,code:t,level,text:t,icon:t,openForm:t,htmlname:t,url:t,sort,is_stop", "u(id);(parent_id);(level);(sort);(is_stop);(updated_at);(deleted_at)", true},
{"config_data", 2, "key:t,title:t,pid,code:t,level,value:t,data_type:t,extent_data:t,type,mark:t,is_stop,show,sort", "u(id);(key);(type);(is_stop);(deleted_at)", true},
{"config_data_seller", 2, "seller_id,shop_id,mid,value:t", "u(id);(seller_id);(shop_id);(mid);(deleted_at)", true},
{"config_data_shop", 2, "seller_id,shop_id,mid,value:t", "u(id);(seller_id);(shop_id);(mid);(deleted_at)", true},
{"config_data_user", 2, "seller_id,shop_id,user_id,mid,value:t", "u(id);(seller_id);(shop_id);(user_id);(mid);(deleted_at)", true},
{"conf_unit", 2, "seller_id,shop_id,text:t,chinese_char:t,user_code:t,content:t,is_stop", "u(id);(text);(text)@conf_unit_chinese_char>conf_unit_chinese;(user_code);(is_stop);(deleted_at)", true},
{"ac_code", 3, "seller_id,shop_id,code:t,parent_id,parent_code:t,user_code:t,code_type[ext],title:t,title_en:t,title_full:t,title_full_en:t,level,fx[ext],is_cash,is_bank_cash,is_info_over,cash_type,is_number_price[ext][k:np],number_unit[ext][k:nu],paper_type[ext][k:pt],account_department[ext][k:ad],account_person[ext][k:ap],account_customer[ext][k:au],account_supplier[ext][k:su],account_cash[ext][k:ah],dim_item:t[ext],is_fixed_assets[ext][k:fa],is_inventory[ext][k:iv],depreciation_period,cash_flow_id,cash_flow_dai,content:t,is_stop", "u(id);(seller_id);(shop_id);(code);(parent_id);(is_stop);(deleted_at)", true},
{"ac_huobi", 2, "seller_id,shop_id,text:t,symbol:t,is_default[ext],is_stop,content:t", "u(id);(seller_id);(shop_id);(is_default);(is_stop);(deleted_at)", true},
{"ac_code_type", 2, "seller_id,shop_id,name:t,fx[ext],header[ext],is_stop,content:t", "u(id);(seller_id);(shop_id);(is_stop);(deleted_at)", true},
{"ac_code_item", 3, "seller_id,shop_id,code_id,item_classify_id,is_stop,content:t", "u(id);(seller_id);(shop_id);(code_id);(item_classify_id);(is_stop);(deleted_at)", true},
{"ac_account_item", 2, "seller_id,shop_id,text:t,code:t,parent_id,level,user_code:t,full_path:t,type[ext],is_stop,content:t", "u(id);(seller_id);(shop_id);(user_code);(parent_id);(is_stop);(deleted_at)", true},
{"ac_memo", 2, "seller_id,shop_id,text:t,user_code:t,is_stop", "u(id);(seller_id);(shop_id);(user_code);(is_stop);(deleted_at)", true},
{"ac_cashflow", 2, "seller_id,shop_id,code:t,parent_id,level,user_code:t,text:t,classify,fx,is_stop", "u(id);(seller_id);(shop_id);(user_code);(is_stop);(deleted_at)", true},
{"ac_carry_over_dim", 3, "seller_id,shop_id,classify,parent_id,level,text:t,code:t,code_id,code_sn,fx,fun:t,content:t,sort,document_type,over_month TEXT DEFAULT “”,parent_fenlu,is_stop", "u(id);(seller_id);(shop_id);(sort);(is_stop);(deleted_at)", true},
{"conf_department", 2, "seller_id,shop_id,text:t,code:t,parent_id,level,child_count,user_code:t,full_path:t,type[ext],content:t,is_stop", "u(id);(seller_id);(shop_id);(text);(code);(type);(user_code);(is_stop);(deleted_at)", true},
{"conf_custom", 2, "seller_id,shop_id,text:t,code:t,parent_id,level,child_count,content:t,user_code:t,full_path:t,type[ext],is_stop", "u(id);(seller_id);(shop_id);(text);(code);(user_code);(is_stop);(deleted_at)", true},
{"conf_supplier", 2, "seller_id,shop_id,text:t,code:t,parent_id,level,child_count,content:t,user_code:t,full_path:t,type[ext],is_stop", "u(id);(seller_id);(shop_id);(text);(code);(user_code);(is_stop);(deleted_at)", true},
{"ac_beginbalance", 3, "seller_id,shop_id,year,month,code_id[ext],code_sn[ext],classify,classify_str:t,money_begin,money_jie,money_dai,money_yu,num_begin,num_jie,num_dai,num_yu,wbmoney_begin,wbmoney_jie,wbmoney_dai,wbmoney_yu,account_type:t,info_content:t,sort", "u(code_sn)@ac_beginbalance_code_sn_active;(code_sn);(updated_at);(deleted_at)", true},
{"ac_beginbalance_aux", 3, "seller_id,shop_id,year,balance_id,code_id,code_sn,aux_type,item_id,money_begin,money_jie,money_dai,money_yu,num_begin,num_jie,num_dai,num_yu,wbmoney_begin,wbmoney_jie,wbmoney_dai,wbmoney_yu,item_name:t,fa_years,fa_code1602_id,fa_expense_id,fa_accum,sort", "u(balance_id, aux_type, item_id, item_name) WHERE deleted_at=0@ac_beginbalance_aux_active2;(balance_id);(code_id);(code_sn);(updated_at);(deleted_at)", true},
{"ac_document_type", 3, "seller_id,shop_id,name:t,pzz:t[ext],control_type,control_code:t,control_code_text:t,code_not_have,is_stop", "u(id);(seller_id);(shop_id);(pzz);(is_stop);(deleted_at)", true},
{"ac_document_main", 3, "seller_id,shop_id,year,month[ext],document_pzzid[ext],document_sn:t,document_no INTEGER DEFAULT \"\"[ext],tick_count,time_write:t,person_write,person_verify,time_verify:t,person_cashier,time_cashier:t,need_cashier,person_account,time_account:t,account_document_id,total_debit_side,total_credit_side,exist_cash,status_cashier,type,status[ext],isverifyed,binuess_sort,status_verifyinfo:t,is_summary,document_model_id,document_copy_id,model_name:t,model_info:t,model_info2,fa_info,data_signle:t", "u(id);(month);(seller_id);(shop_id);(document_pzzid);(document_no);(type);(status);(binuess_sort);(updated_at);(month, updated_at, id)@ac_document_main_index_month_uat_id;(month, document_no, id)@ac_document_main_index_month_no_id;(deleted_at)", true},
{"ac_document_info", 3, "seller_id,shop_id,document_id,memo:t,code_id,code:t,column_id,money[allinteger],l_d,cash_item_id,tick_no:t,tick_time:t,goods_num,goods_price,person,coustomer,department,supplier,depreciation_years,asset_name:t,fa_ledger_id,dim_item,projectitem,cashier_label,sort", "u(id);(document_id);(code_id);(code);(seller_id);(shop_id);(deleted_at)", true},
{"plus_fixedasset_ledger", 2, "shop_id,plus_id,$LEDGER_EXT,card_src,data:t", "u(id);(plus_id);(ext_val_1);(ext_val_8);(updated_at);(deleted_at);(card_src)", true},
{"plus_fixedasset_ledger_year", 2, "shop_id,ledger_id[ext],year[ext],code1601_id,code1601:t,code1602_id,code1602:t,code1602_ok[ext],expense_id,expense_code:t,expense_ok[ext]", "u(id);(ledger_id);(year);(updated_at);(deleted_at)", true},
{"plus_fixedasset_ledger_mv", 2, "shop_id,ledger_id[ext],year[ext],month[ext],mv_type[ext],amount,doc,info", "u(id);(ledger_id);(year);(month);(updated_at);(deleted_at)", true},
{"ac_document_dim", 3, "dm_id,di_id,classify_id,dim_id", "u(id);(di_id)@ac_document_dim_index_document_id;(classify_id)@ac_document_dim_index_seller_id;(dim_id)@ac_document_dim_index_shop_id;(deleted_at)", true},
{"ac_document_model", 3, "title:t,user_id,info:t", "u(id);(user_id);(updated_at);(deleted_at)", true},
{"ac_subledger", 3, "seller_id,shop_id,year,month[ext],day,ac_code_id[ext],document_type_id,document_no:t,document_id,fenlu_id,memo:t,jie[ext][allinteger],dai[ext][allinteger],jd_str:t,yue[allinteger],type,page,goods_num,goods_price,foreign_currency,foreign_currency_radio", "(month);(day);(ac_code_id);(page);(deleted_at)", true},
{"ac_generalledger", 3, "seller_id,shop_id,year,month[ext],day,ac_code_id[ext],document_no:t,document_id,fenlu_id,memo:t,jie[ext][allinteger],dai[ext][allinteger],jd_str:t,yue[allinteger],type,page,goods_num,goods_price,foreign_currency,foreign_currency_radio", "(month);(day);(ac_code_id);(page);(deleted_at)", true},
{"ac_over", 3, "seller_id,shop_id,year,month[ext],status[ext],manual_fa_dep[ext],over_person,over_time:t", "(year);(month);(status);(deleted_at)", true},
{"plus_soft", 1, "name:t,style[ext],page_type[ext],classify,money_type[ext],money[ext],discount_type[ext],discount_fee[ext],ico:t[ext],icosize[ext],color:t[ext],overcolor:t[ext],bgcolor:t[ext],bgovercolor:t[ext],sign:t[ext],ac_model,file_id,file_path:t[ext],info:t[d],fun_info:t[d],have_list_function,paycount[ext],payvirtualcount[ext],sort[ext],is_hot[ext],status[ext],plugin_ver=1,formula_sign:t,plus_edition_group_id[ext],is_current[ext],is_history,report_type[ext],used_at,stopped_at,plugin_code:t,plus_group_id,table_name:t,scope:t,tables_meta:t[ext][d],file_mtime", "u(id);(updated_at);(deleted_at)", true},
{"plus_group", 1, "code:t,name:t,ico:t,color:t,summary:t,sort=999,is_hot,status,tables_meta:t[ext][d],file_mtime", "u(id);u(code);(updated_at);(deleted_at)", true},
{"user_soft", 1, "user_id[ext],shop_id,soft_id[ext],endtime:t[ext]", "u(id);(user_id);(shop_id);(soft_id);(deleted_at)", true},
{"user_feedback", 1, "user_id[ext],shop_id,shop_name:t[d],page_url:t[d],client_version:t,kind=1[ext],title:t[ext],body:t[d],contact:t[d],status[ext],reply:t[d],reply_at,created_at:t[ext],updated_at,deleted_at", "(user_id, updated_at)@user_feedback_index_user_updated;(status, created_at)@user_feedback_index_status_created;(deleted_at)", false},
{"plus_table_data", 3, "shop_id,year,[ext]month,[ext]day,user_id,[ext]plus_id,[ext]functionmd5:t,data:t", "u(id);(shop_id);(year);(month);(user_id);(plus_id);(updated_at);(deleted_at)", true},
{"file", 2, "md5:t,name:t,ext:t,path:t", "u(id);(updated_at);(deleted_at)", true},
{"system_log", 2, "user_id,updatetype,tablename:t,info:t", "u(id);(user_id);(updatetype);(tablename)", true},
{"ac_period_end_summary", 3, "seller_id,shop_id,code_id[ext],code_text:t[ext],$SUMMARY_COLS", "u(id);(code_id);(code_text);(deleted_at)", true},
{"ac_period_end_cashflow", 3, "seller_id,shop_id,flow_id[ext],flow_code:t[ext],$CASHFLOW_COLS", "u(id);(flow_id);(flow_code);(deleted_at)", true},
};

// Tables whose unnamed indexes are called table + "_" + column instead of table + "_index_" + columns.
bool shortIndexNames(std::string_view table) {
  // An index on text is called "jsfile_text" for a table in this list, while account in "user"
  // gives "user_index_account". Changing the list changes index names, and CREATE INDEX IF NOT
  // EXISTS would then add a second index beside the old one in an existing database.
  for (std::string_view t : {"jsfile", "ac_model", "user_seller", "config_data", "config_data_seller",
                             "config_data_shop", "config_data_user"})
    if (t == table) return true;
  return false;
}

// Writes out numbered columns in the same compact notation as the table list, so the result still
// has to pass through expandColumn.
std::string repeatedColumns(const char* macro) {
  std::string out;
  auto add = [&out](const std::string& col) {
    if (!out.empty()) out += ',';
    out += col;
  };
  if (std::string_view(macro) == "$LEDGER_EXT") {
    // Gives sixteen columns in pairs: ext_name_1, ext_val_1, ext_name_2 and so on up to 8.
    for (int n = 1; n <= 8; ++n) {
      add("ext_name_" + std::to_string(n) + ":t");
      add("ext_val_" + std::to_string(n) + ":t");
    }
  } else if (std::string_view(macro) == "$SUMMARY_COLS") {
    // Counts from 0 to 12, which with four prefixes makes 52 columns, grouped by number: jie_0,
    // dai_0, ojie_0, odai_0, jie_1 and onwards.
    for (int n = 0; n <= 12; ++n)
      for (const char* p : {"jie_", "dai_", "ojie_", "odai_"}) add(p + std::to_string(n) + "[ext][allinteger]");
  } else {  // $CASHFLOW_COLS
    for (int n = 0; n <= 12; ++n) add("m_" + std::to_string(n) + "[ext][allinteger]");
  }
  return out;
}

// Pieces between separators; an empty text is one empty piece.
std::vector<std::string> splitText(std::string_view text, char sep) {
  std::vector<std::string> parts = splitPlainText(text, sep);
  // Callers read the first piece without a size check, so the result must never be empty.
  if (parts.empty()) parts.emplace_back();
  return parts;
}

// "pzz:t[ext]" becomes pzz TEXT DEFAULT ""[ext], and "[ext]month" becomes [ext]month INTEGER
// DEFAULT 0. The flags stay in the text because loadTable is the one that reads them.
std::string expandColumn(std::string item) {
  // A macro item is replaced by its columns, each expanded by a second call. Those columns do not
  // start with a dollar sign, so the recursion is one level deep.
  if (item.starts_with('$')) {
    std::string out;
    for (const std::string& col : splitText(repeatedColumns(item.c_str()), ',')) {
      if (!out.empty()) out += ',';
      out += expandColumn(col);
    }
    return out;
  }
  std::string prefix;
  // Leading flags are taken off one by one so that the next search finds only trailing ones. Each
  // opening bracket needs its closing one, since the loop ends by removing whole flags.
  while (item.starts_with('[')) {
    size_t close = item.find(']');
    prefix += item.substr(0, close + 1);
    item.erase(0, close + 1);
  }
  std::string suffix;
  if (size_t open = item.find('['); open != std::string::npos) {
    suffix = item.substr(open);
    item.erase(open);
  }
  std::string core;
  // The blank must be tested first: a definition written in full already has its type and default
  // and would otherwise get a second one. The remaining forms are told apart by their ending or by
  // an equals sign, so "versionbase=1" gives versionbase INTEGER DEFAULT 1.
  if (item.find(' ') != std::string::npos) {
    core = item;
  } else if (item.ends_with(":t")) {
    core = item.substr(0, item.size() - 2) + " TEXT DEFAULT \"\"";
  } else if (size_t eq = item.find('='); eq != std::string::npos) {
    core = item.substr(0, eq) + " INTEGER DEFAULT " + item.substr(eq + 1);
  } else {
    core = item + " INTEGER DEFAULT 0";
  }
  return prefix + core + suffix;
}

// Takes the item apart from its right end: first the table after ">", then the name after "@",
// then the parentheses and the condition. The order matters because the name would otherwise run
// on into the table, and the condition into the name.
std::string expandIndex(const std::string& table, std::string item) {
  bool unique = item.starts_with('u');
  if (unique) item.erase(0, 1);
  std::string onTable = table;
  if (size_t gt = item.find('>'); gt != std::string::npos) {
    onTable = item.substr(gt + 1);
    item.erase(gt);
  }
  std::string name;
  if (size_t at = item.find('@'); at != std::string::npos) {
    name = item.substr(at + 1);
    item.erase(at);
  }
  size_t close = item.find(')');
  // The item now starts with its opening parenthesis, since the "u" was cut above; the count of
  // close - 1 therefore leaves exactly the text between the parentheses.
  std::string columns = item.substr(1, close - 1);
  std::string rest = item.substr(close + 1);  // " WHERE ..." or empty
  if (name.empty()) {
    std::string joined;
    for (const std::string& c : splitText(columns, ',')) {
      if (!joined.empty()) joined += '_';
      // Column lists may have a blank after the comma; one leading blank is dropped so that it
      // does not end up inside the index name, where loadTable would end the name at it.
      joined += c.starts_with(' ') ? c.substr(1) : c;
    }
    name = table + (shortIndexNames(table) ? "_" : "_index_") + joined;
  }
  return std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + name + " on " + onTable + " (" +
         columns + ")" + rest;
}

// ---- small text helpers (ASCII case, blanks and control characters trimmed) -------------

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Continuing behind the inserted text keeps it from being matched again, without which
    // doubling a quote would never end. It also means one pass only halves a run of blanks: four
    // become two. The searched text must not be empty.
    pos += to.size();
  }
  return s;
}

// Removes every occurrence of the flag and tells whether there was one, so reading a flag and
// cleaning the definition are one step.
bool removeFlag(std::string& def, std::string_view flag) {
  if (def.find(flag) == std::string::npos) return false;
  def = replaceAll(std::move(def), flag, "");
  return true;
}

std::string normalisedFieldName(std::string_view name) {
  std::string n = TrimmedText(asciiLowerCase(name));
  // One trailing colon is tolerated, so "Code:" and "code" name the same field. The second trim is
  // for a blank before the colon, as in "code :".
  if (n.ends_with(':')) {
    n.pop_back();
    n = TrimmedText(n);
  }
  return n;
}

// ---- packed-row expression pieces (SQLite expression syntax) ----------------------------
std::string sqlQuoted(std::string_view text) { return "'" + replaceAll(std::string(text), "'", "''") + "'"; }

// The ELSE part gives an empty string and not NULL, because in SQLite joining NULL with "||" would
// turn the whole packed row into NULL.
std::string whenThen(const std::string& cond, const std::string& value) {
  return "(CASE WHEN " + cond + " THEN " + value + " ELSE '' END)";
}

std::string textNotEmpty(const std::string& col) { return "IFNULL(" + col + ",'')<>''"; }
// NULL counts as 0, and a text value stored in the column is cast, so comparisons with numbers
// behave the same for each row.
std::string schemaIntValue(const std::string& col) { return "CAST(IFNULL(" + col + ",0) AS INTEGER)"; }

// A code field of a text column: with m5 only when not empty.
std::string codeTextPiece(char code, const std::string& col, bool m5) {
  // The output for code T and the value Cash is "|Tcash" or "|TCash", just as the row stores it.
  // Without m5 an empty column still writes the bare "|T".
  std::string value = sqlQuoted(std::string("|") + code) + "||IFNULL(" + col + ",'')";
  return m5 ? whenThen(textNotEmpty(col), value) : value;
}

// A code field of an integer column: with m5 only when not 0.
std::string codeIntPiece(char code, const std::string& col, bool m5) {
  // The test is "not 0" and not "above 0", so negative values are written under m5 as well.
  std::string value = sqlQuoted(std::string("|") + code) + "||" + schemaIntValue(col);
  return m5 ? whenThen(schemaIntValue(col) + "<>0", value) : value;
}

// A row with id 7 and client_sn 3 starts "I7|E3"; with client_sn 0 or NULL the id stands in and it
// starts "I7|E7".
std::string expressionStart() {
  return "'I'||id||'|E'||(CASE WHEN IFNULL(client_sn,0)=0 THEN id ELSE client_sn END)";
}

bool isStandardSilent(std::string_view name) {
  // These columns become fields of the table but go into neither packed expression. The test comes
  // first in loadTable, so an [ext] flag does not bring such a column in.
  for (std::string_view s : {"id", "deleted_at", "created_at", "seller_id", "shop_id", "version", "child_count"})
    if (s == name) return true;
  return false;
}

// Describes a column that the table list does not mention; loadTable appends these after the
// listed ones.
TDovField automaticColumn(const char* name, const char* dflt) {
  TDovField f;
  f.name = name;
  f.datatyle = "INTEGER";
  f.default_ = dflt;
  return f;
}

TDovIndex automaticIndex(const std::string& table, const char* column) {
  TDovIndex ix;
  // Uses the "_index_" form for each table, including those that shortIndexNames picks out.
  ix.indexName = table + "_index_" + column;
  ix.columnName = column;
  return ix;
}

// Reads one piece of the form "name[level]:columns;index;index" into a new table. The piece must
// already be in lower case, because the index statements are matched against lower-case words.
// Fields, indexes and both packing expressions are collected in the same pass.
void loadTable(TDovDatabase& db, const std::string& piece, bool m5) {
  std::vector<std::string> parts = splitText(piece, ';');
  std::string head = replaceAll(parts[0], "  ", " ");
  // The reference points into the vector, so nothing else may be appended to db.Tables while this
  // function runs.
  TDovTable& t = db.Tables.emplace_back();

  // The first colon ends the head; later ones belong to key flags such as [k:np].
  size_t colon = head.find(':');
  std::string name = head.substr(0, colon);
  t.level = 1;
  if (size_t open = name.find('['); open != std::string::npos) {
    std::string levelText = name.substr(open + 1);
    if (!levelText.empty()) levelText.pop_back();
    int32_t level = 0;
    auto [end, ec] = std::from_chars(levelText.data(), levelText.data() + levelText.size(), level);
    // A level that is not a whole number becomes 0, for which levelAllows refuses to write SQL. A
    // name without brackets keeps level 1.
    t.level = (ec == std::errc() && end == levelText.data() + levelText.size()) ? level : 0;
    name.erase(open);
  }
  t.Name = name;

  std::string indexExpr = expressionStart();
  indexExpr += "||" + codeIntPiece('B', "client_updated_key", m5);
  // These two tables have no code column and send sn under the C code instead.
  if (t.Name == "jsfile" || t.Name == "ac_model") indexExpr += "||" + codeTextPiece('C', "sn", m5);
  std::string dataExpr = expressionStart();
  bool hasData = false;
  bool hasParent = false;
  int extCount = 0;

  std::string columns = colon == std::string::npos ? std::string() : head.substr(colon + 1);
  for (const std::string& raw : splitText(columns, ',')) {
    std::string def = TrimmedText(raw);
    if (def.empty()) continue;
    // Flags are attached directly to the default, as in 0[ext], so they must be gone before the
    // definition is split into words.
    bool isExt = removeFlag(def, "[ext]");
    bool isD = removeFlag(def, "[d]");
    bool allInteger = removeFlag(def, "[allinteger]");
    std::string key;
    // The key given in [k:...] replaces the column name in packed rows: is_fixed_assets is sent as
    // "fa". Without a closing bracket the rest of the definition is taken as the key.
    if (size_t k = def.find("[k:"); k != std::string::npos) {
      size_t close = def.find(']', k);
      key = TrimmedText(asciiLowerCase(def.substr(k + 3, close == std::string::npos ? std::string::npos : close - k - 3)));
      def.erase(k, close == std::string::npos ? std::string::npos : close - k + 1);
    }
    std::vector<std::string> words = splitText(replaceAll(def, "  ", " "), ' ');
    // A definition without a type is not a column and is skipped.
    if (words.size() < 2) continue;
    TDovField& f = t.fields.emplace_back();
    f.name = TrimmedText(asciiLowerCase(words[0]));
    f.datatyle = TrimmedText(asciiUpperCase(words[1]));
    f.isExt = isExt;
    f.isD = isD;
    f.extKey = key;
    // The default is a single word and is kept with its quotes, so an empty text default is stored
    // as two quote characters and not as an empty string. The id column has "primary" in this
    // place and so gets no default.
    if (words.size() >= 4 && asciiLowerCase(words[2]) == "default") f.default_ = TrimmedText(words[3]);

    const std::string& n = f.name;
    bool isInteger = asciiUpperCase(f.datatyle) == "INTEGER";
    // The first matching branch wins, so a column with a reserved name keeps its one-letter code
    // even when it is flagged [ext]: title of user_feedback goes out under T and is not listed in
    // FExtName.
    if (isStandardSilent(n)) {
    } else if (n == "text" || n == "name" || n == "title") {
      indexExpr += "||" + codeTextPiece('T', n, m5);
      // For plus_group the name is packed a second time, into the data expression under its full
      // key; code is treated likewise below.
      if (t.Name == "plus_group") {
        dataExpr += "||" + fieldPackExpression(n, "name", false, false, false);
        hasData = true;
      }
    } else if (n == "parent_id") {
      // A parent of 0 writes nothing. The F field reads parent_client_sn, a column that exists
      // only because hasParent makes the code below add it.
      indexExpr += "||" + whenThen(schemaIntValue(n) + ">0", "'|P'||" + schemaIntValue(n));
      indexExpr += "||" + whenThen(schemaIntValue("parent_client_sn") + "<>0", "'|F'||" + schemaIntValue("parent_client_sn"));
      hasParent = true;
    } else if (n == "code") {
      indexExpr += "||" + codeTextPiece('C', n, m5);
      if (t.Name == "plus_group") {
        dataExpr += "||" + fieldPackExpression(n, "code", false, false, false);
        hasData = true;
      }
    } else if (n == "user_code") {
      indexExpr += "||" + whenThen(textNotEmpty(n), "'|U'||" + n);
    } else if (n == "updated_at") {
      indexExpr += "||" + codeIntPiece('A', n, m5);
    } else if (n == "level") {
      // Level 1 is not written, so a packed row without an L field is at level 1 or lower. Having
      // this column also marks the table as a tree, with a style of its own for ac_code.
      indexExpr += "||" + whenThen(schemaIntValue(n) + ">1", "'|L'||" + schemaIntValue(n));
      t.treeStyle = t.Name == "ac_code" ? 2 : 1;
    } else if (n == "is_stop") {
      // S carries no value; its presence alone says that the row is stopped.
      indexExpr += "||" + whenThen(schemaIntValue(n) + "=1", "'|S'");
    } else if (f.isExt) {
      // Only the first five names are kept in FExtName, but further ext columns still enter the
      // expression.
      if (extCount < 5) t.FExtName[extCount++] = n;
      indexExpr += "||" + fieldPackExpression(n, key.empty() ? n : key, isInteger, allInteger, isD);
    } else {
      // Columns without a special role go into the data expression under their own name.
      dataExpr += "||" + fieldPackExpression(n, n, isInteger, allInteger, isD);
      hasData = true;
    }
  }
  t.FIndexSelectField = indexExpr;
  t.FDataSelectField = hasData ? dataExpr : std::string();

  // Appended after the loop so that they stay out of the packing branches. They take the last
  // positions in fields, which matters to toAlterColumnSql because it addresses columns by
  // position.
  t.fields.push_back(automaticColumn("version", "1"));
  if (hasParent) t.fields.push_back(automaticColumn("parent_client_sn", "0"));
  t.fields.push_back(automaticColumn("client_sn", "0"));
  t.fields.push_back(automaticColumn("client_updated_key", "0"));

  for (size_t i = 1; i < parts.size(); ++i) {
    // The text was lower-cased as a whole, so WHERE from the table list arrives here as "where".
    // Statements that do not start with one of the two forms are ignored.
    std::string stmt = replaceAll(TrimmedText(parts[i]), "  ", " ");
    bool unique = stmt.starts_with("create unique index ");
    if (!unique && !stmt.starts_with("create index ")) continue;
    TDovIndex& ix = t.index.emplace_back();
    ix.isUnique = unique;
    // The 7 is the length of " index " with both blanks. In "create index user_index_account on
    // user (account)" the word is found at 6, the name starts at 13 and ends at the next blank.
    size_t nameStart = stmt.find(" index ") + 7;
    size_t nameEnd = stmt.find(' ', nameStart);
    ix.indexName = stmt.substr(nameStart, nameEnd == std::string::npos ? std::string::npos : nameEnd - nameStart);
    // The search starts behind the name and takes the text up to the first closing parenthesis, so
    // a column list cannot contain parentheses of its own.
    size_t open = stmt.find('(', nameStart + ix.indexName.size());
    if (open != std::string::npos) {
      size_t close = stmt.find(')', open);
      ix.columnName = stmt.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    }
    // The 8 skips ") where " itself, which leaves just the condition, such as deleted_at=0.
    if (size_t where = stmt.find(") where "); where != std::string::npos) ix.whereSql = TrimmedText(stmt.substr(where + 8));
  }
  t.index.push_back(automaticIndex(t.Name, "client_sn"));
  t.index.push_back(automaticIndex(t.Name, "client_updated_key"));
}

// Expects the name in lower case and skips the blank entry 0. The pointer leads into db.Tables and
// dies when the schema is loaded again.
const TDovTable* findTable(const TDovDatabase& db, const std::string& lowerName) {
  for (const TDovTable& t : db.Tables)
    if (!t.Name.empty() && asciiLowerCase(t.Name) == lowerName) return &t;
  return nullptr;
}

}  // namespace

void TDovField::init() { *this = TDovField(); }
void TDovIndex::init() { *this = TDovIndex(); }

// Produces "user[1]:id INTEGER PRIMARY KEY AUTOINCREMENT,name TEXT DEFAULT ..." followed by the
// index statements, each after a semicolon, and a dot at the end of each table. loadTable depends
// on these separators, so the two must be changed together.
void buildSchemaText() {
  std::string text;
  for (const TTableSpec& spec : kTables) {
    text += spec.name;
    text += "[" + std::to_string(spec.level) + "]:id INTEGER PRIMARY KEY AUTOINCREMENT";
    for (const std::string& col : splitText(spec.columns, ',')) text += "," + expandColumn(col);
    // Written in the full form with type and default, as these columns do not pass through
    // expandColumn.
    if (spec.standardEnding) text += ",created_at TEXT DEFAULT \"\",updated_at INTEGER DEFAULT 0,deleted_at INTEGER DEFAULT 0";
    for (const std::string& ix : splitText(spec.indexes, ';')) text += ";" + expandIndex(spec.name, ix);
    text += ".";
  }
  g_schemaText = std::move(text);
}

// For an integer column sort holding 3 the result is "|sort:3", and for 0 it is an empty string. A
// plain integer is written only above 0, while allInteger also lets negative amounts such as -5
// through. Delimited values are wrapped in <d> and </d>.
std::string fieldPackExpression(const std::string& columnName, const std::string& packetKey, bool isInteger,
                                bool allInteger, bool delimited) {
  std::string v = isInteger ? schemaIntValue(columnName) : columnName;
  std::string value = delimited ? "'<d>'||" + v + "||'</d>'" : v;
  // The condition already rules out NULL for text, which is why the value may use the bare column
  // name.
  std::string cond = isInteger ? v + (allInteger ? "<>0" : ">0") : textNotEmpty(columnName);
  return whenThen(cond, sqlQuoted("|" + packetKey + ":") + "||" + value);
}

// Replaces the whole schema, so pointers and references into the former tables become invalid. It
// must run before the look-ups and the SQL writers are used.
void LoadDatabaseSchema() {
  TDovDatabase& db = g_database;
  // Dropped first so that no look-up during the rebuild answers from the former dictionary;
  // hasField and getFiledDataTyle scan the tables while it is missing.
  db.fieldType.reset();
  buildSchemaText();
  // Puts in the blank entry 0 before any real table, so real indexes start at 1.
  db.Tables.assign(1, TDovTable());
  // Read once for the whole load, so that all tables use the same packing rule.
  bool m5 = isM5Enabled();
  for (const std::string& raw : splitText(g_schemaText, '.')) {
    std::string piece = asciiLowerCase(TrimmedText(raw));
    // The text ends with a dot, so an empty last piece is possible.
    if (piece.empty()) continue;
    loadTable(db, piece, m5);
  }
  buildFieldTypeDictionary();
}

void buildFieldTypeDictionary() {
  // Filled locally and moved into place at the end, so the database never holds a half-filled
  // dictionary.
  auto dict = std::make_unique<std::unordered_map<std::string, std::string>>();
  for (const TDovTable& t : g_database.Tables) {
    std::string table = asciiLowerCase(t.Name);
    if (table.empty()) continue;
    for (const TDovField& f : t.fields) {
      std::string column = asciiLowerCase(f.name);
      if (column.empty()) continue;
      // The tab keeps table and column apart, so "ab" with "c" does not collide with "a" with
      // "bc". If a column occurs twice, try_emplace keeps the type of the first.
      dict->try_emplace(table + "\t" + column, asciiLowerCase(f.datatyle));
    }
  }
  g_database.fieldType = std::move(dict);
}

// ---- look-ups -----------------------------------------------------------------------------

uint8_t TDovDatabase::getTableIndex(std::string_view tableName) const {
  std::string name = asciiLowerCase(tableName);
  // The result has to fit into eight bits, so tables from position 255 onwards are not searched.
  // An empty name matches the blank entry and gives 0, the same as a miss.
  size_t count = std::min<size_t>(Tables.size(), 255);
  for (size_t i = 0; i < count; ++i)
    if (asciiLowerCase(Tables[i].Name) == name) return uint8_t(i);
  return 0;
}

uint8_t TDovDatabase::getTableIndex(TCashSceneStyle scene) const {
  // Placeholders and markers do have a derived table name, so they are turned away before the
  // search. A scene such as cs_person passes this test but finds no table and gives 0 as well.
  if (isUnknownScene(scene) || isMarkerScene(scene)) return 0;
  std::string name = getSceneTableName(scene);
  return name.empty() ? 0 : getTableIndex(std::string_view(name));
}

uint8_t TDovDatabase::getTableIndex(uint16_t scene) const {
  // Must precede the cast, which keeps only eight bits: 260 would otherwise be looked up as scene
  // 4.
  if (scene >= kCashSceneCount) return 0;
  return getTableIndex(TCashSceneStyle(scene));
}

namespace {
const TDovField* matchField(const TDovTable& t, const std::string& normalised) {
  // A field answers to its column name and to its packet key, so in ac_code both "is_inventory"
  // and "iv" find the same one. Names were lower-cased on loading, so only the argument needs
  // normalising.
  for (const TDovField& f : t.fields)
    if (f.name == normalised || (!f.extKey.empty() && f.extKey == normalised)) return &f;
  return nullptr;
}
}  // namespace

// Index 0 passes the range check, but the blank table has no fields, so an unknown table simply
// gives false.
bool TDovDatabase::fieldIsExt(int32_t tableIndex, std::string_view fieldName) const {
  if (tableIndex < 0 || size_t(tableIndex) >= Tables.size()) return false;
  std::string n = normalisedFieldName(fieldName);
  if (n.empty()) return false;
  const TDovField* f = matchField(Tables[tableIndex], n);
  return f && f->isExt;
}

bool TDovDatabase::fieldIsExt(uint16_t scene, std::string_view fieldName) const {
  return fieldIsExt(int32_t(getTableIndex(scene)), fieldName);
}

bool TDovDatabase::fieldIsExt(TCashSceneStyle scene, std::string_view fieldName) const {
  return fieldIsExt(int32_t(getTableIndex(scene)), fieldName);
}

// The counterpart of the key choice in loadTable: "Is_Inventory:" in ac_code gives "iv". A field
// without its own key, an unknown field or a bad index gives back the normalised name, so the
// result does not show whether the field exists.
std::string TDovDatabase::fieldPacketKey(int32_t tableIndex, std::string_view fieldName) const {
  std::string n = normalisedFieldName(fieldName);
  if (tableIndex < 0 || size_t(tableIndex) >= Tables.size()) return n;
  const TDovField* f = matchField(Tables[tableIndex], n);
  return f && !f->extKey.empty() ? f->extKey : n;
}

std::string TDovDatabase::fieldPacketKey(uint16_t scene, std::string_view fieldName) const {
  return fieldPacketKey(int32_t(getTableIndex(scene)), fieldName);
}

std::string TDovDatabase::fieldPacketKey(TCashSceneStyle scene, std::string_view fieldName) const {
  return fieldPacketKey(int32_t(getTableIndex(scene)), fieldName);
}

bool TDovDatabase::hasField(std::string_view table, std::string_view field) const {
  std::string t = asciiLowerCase(TrimBlanks(table));
  std::string f = asciiLowerCase(TrimBlanks(field));
  if (t.empty() || f.empty()) return false;
  // The dictionary settles the question when it is there; the scan below serves only while it is
  // not built.
  if (fieldType) return fieldType->contains(t + "\t" + f);
  const TDovTable* found = findTable(*this, t);
  if (!found) return false;
  for (const TDovField& col : found->fields)
    if (asciiLowerCase(col.name) == f) return true;
  return false;
}

// An unknown table or column is reported as "text", so use hasField to learn whether it exists.
// The arguments are not trimmed here, unlike in hasField.
std::string TDovDatabase::getFiledDataTyle(std::string_view table, std::string_view field) const {
  std::string t = asciiLowerCase(table);
  std::string f = asciiLowerCase(field);
  if (fieldType) {
    auto it = fieldType->find(t + "\t" + f);
    return it == fieldType->end() ? "text" : it->second;
  }
  if (const TDovTable* found = findTable(*this, t))
    for (const TDovField& col : found->fields)
      if (asciiLowerCase(col.name) == f) return asciiLowerCase(col.datatyle);
  return "text";
}

// Adjusts the pair to the level of the table: shop 5 and year 2024 become 5 and 0 for ac_huobi,
// which is level 2, and 0 and 0 for "user". When it returns false both arguments keep their
// values. A pair it accepts also passes levelAllows.
bool TDovDatabase::getConShopIdAndYear(std::string_view table, int32_t& shopId, uint16_t& year) const {
  uint8_t ix = getTableIndex(table);
  int32_t level = ix < Tables.size() ? Tables[ix].level : 0;
  switch (level) {
    case 1:
      shopId = 0;
      year = 0;
      return true;
    case 2:
      if (shopId <= 0) return false;
      year = 0;
      return true;
    case 3:
      // Level 3 changes nothing and only checks, with years from 2000 to 2999 allowed.
      return shopId > 0 && year >= 2000 && year < 3000;
    default:
      return false;
  }
}

// ---- SQL text -----------------------------------------------------------------------------

std::string TDovIndex::toCreateSql(const std::string& tableName) const {
  // An incomplete index gives an empty text, so toCreateAllIndexSql can append the result without
  // a test.
  if (TrimBlanks(indexName).empty() || TrimBlanks(columnName).empty() || TrimBlanks(tableName).empty()) return {};
  // IF NOT EXISTS lets the statements run again on a database that already has the indexes.
  std::string sql = isUnique ? "CREATE UNIQUE INDEX IF NOT EXISTS " : "CREATE INDEX IF NOT EXISTS ";
  sql += indexName + " ON " + tableName + " (" + columnName + ")";
  std::string where = TrimmedText(whereSql);
  if (!where.empty()) sql += " WHERE " + where;
  return sql + ";";
}

namespace {
// Checks the exact pattern and corrects nothing: a year given for a level 2 table means no SQL at
// all.
bool levelAllows(int32_t level, int32_t shopId, uint16_t year) {
  switch (level) {
    case 1: return shopId == 0 && year == 0;
    case 2: return shopId != 0 && year == 0;
    case 3: return shopId != 0 && year != 0;
    default: return false;
  }
}
}  // namespace

// Returns an empty text when shop and year do not suit the level, so callers must test for that.
// The statement has no IF NOT EXISTS and fails in SQLite if the table is already there.
std::string TDovTable::toCreateNewTableSql(int32_t shopId, uint16_t year) const {
  if (!levelAllows(level, shopId, year)) return {};
  std::string sql = "CREATE TABLE " + Name + "(";
  for (const TDovField& f : fields) {
    sql += f.name + " " + f.datatyle + " ";
    // The default is copied as stored, quotes included, so it has to be valid SQL already.
    if (!f.default_.empty()) sql += " DEFAULT " + f.default_;
    if (f.isKey) sql += " PRIMARY KEY AUTOINCREMENT";
    sql += ",";
  }
  // Each field adds a comma, and SQLite does not accept one before the closing parenthesis.
  if (sql.ends_with(',')) sql.pop_back();
  return sql + ");";
}

// Joins all index statements into one text. The table must exist first, with the appended
// client_sn and client_updated_key columns, since two of the indexes use them.
std::string TDovTable::toCreateAllIndexSql(int32_t shopId, uint16_t year) const {
  if (!levelAllows(level, shopId, year)) return {};
  std::string sql;
  for (const TDovIndex& ix : index) sql += ix.toCreateSql(Name);
  return sql;
}

// Serves to add one column to an existing table. The position counts within fields, so a value
// from another table or an earlier load names a different column.
std::string TDovTable::toAlterColumnSql(int32_t position) const {
  if (position < 0 || size_t(position) >= fields.size()) return {};
  const TDovField& f = fields[position];
  std::string n = TrimmedText(f.name);
  // SQLite cannot add a primary key with ALTER TABLE, so key columns and id yield an empty text.
  if (n.empty() || f.isKey || asciiLowerCase(n) == "id") return {};
  std::string type = TrimmedText(f.datatyle);
  if (type.empty()) type = "TEXT";
  std::string dflt = TrimmedText(f.default_);
  // Both spellings of an empty text become single quotes, the standard form of an SQL string;
  // double quotes normally mark a name.
  if (dflt == "\"\"" || dflt == "''") dflt = "''";
  // A default is written in each case, so rows that already exist read 0 or an empty text in the
  // new column and not NULL.
  if (dflt.empty()) {
    std::string upper = asciiUpperCase(type);
    dflt = (upper == "INTEGER" || upper == "INT") ? "0" : "''";
  }
  return "ALTER TABLE " + Name + " ADD COLUMN " + n + " " + type + " DEFAULT " + dflt + ";";
}
