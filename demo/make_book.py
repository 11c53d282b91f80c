#!/usr/bin/python3
"""Writes the demo server's sample book: half a year of a small trading company.

  make_book.py [--seed N] [--out FILE]

The book is a list of the loopback cache server's commands, one a line ("user", "member",
"person", "row SCENE BOOK YEAR TEXT"), so the demo server loads it the way the test peers load
their scenes. The same seed gives the same bytes.
"""
import argparse
import hashlib
import json
import random
import sys

BOOK, YEAR = 1, 2024
USER_ID, ACCOUNT, PASSWORD = 1, "demo", "demo"
BOOK_NAME = "青禾示例商贸有限公司"
MONTHS = range(1, 7)
# The half year is closed and July is the open work month, as a user would find the book at the
# start of the second half.
CLOSED_MONTH = 6
PETTY_CASH = 1000000  # the monthly withdrawal that keeps the till in funds, in cents
PROJECT_GROUP = 51

# code, title, direction (1 debit, 2 credit), code type, extra fields
ACCOUNTS = [
    ("1001", "库存现金", 1, 1, ""),
    ("1002", "银行存款", 1, 1, ""),
    ("100201", "工商银行", 1, 1, ""),
    ("10020101", "基本户", 1, 1, ""),
    ("1002010101", "人民币户", 1, 1, ""),
    ("100202", "建设银行", 1, 1, ""),
    ("1122", "应收账款", 1, 1, "account_customer:1"),
    ("1403", "原材料", 1, 1, "is_number_price:1|number_unit:1"),
    ("1405", "库存商品", 1, 1, ""),
    ("1601", "固定资产", 1, 1, "is_fixed_assets:1"),
    ("1602", "累计折旧", 2, 1, ""),
    ("2202", "应付账款", 2, 2, "account_supplier:1"),
    ("2211", "应付职工薪酬", 2, 2, ""),
    ("221101", "工资", 2, 2, ""),
    ("2221", "应交税费", 2, 2, ""),
    ("222101", "应交增值税", 2, 2, ""),
    ("22210101", "进项税额", 1, 2, ""),
    ("22210102", "销项税额", 2, 2, ""),
    ("4001", "实收资本", 2, 4, ""),
    ("4103", "本年利润", 2, 4, ""),
    ("4104", "利润分配", 2, 4, ""),
    ("410401", "未分配利润", 2, 4, ""),
    ("6001", "主营业务收入", 2, 6, ""),
    ("6401", "主营业务成本", 1, 6, ""),
    ("6601", "销售费用", 1, 6, "account_department:1"),
    ("6602", "管理费用", 1, 6, ""),
    ("660201", "办公费", 1, 6, "account_department:1|dim_item:%d" % PROJECT_GROUP),
    ("660202", "折旧费", 1, 6, ""),
    ("660203", "工资", 1, 6, "account_department:1"),
]

# Opening balances in cents; debits and credits each come to 755,000.00.
OPENING = {"1001": 500000, "1002010101": 30000000, "100202": 12000000, "1122": 8000000,
           "1403": 4000000, "1405": 6000000, "1601": 15000000, "1602": 3000000, "2202": 5500000,
           "221101": 2500000, "4001": 50000000, "410401": 14500000}
# Opening quantities in hundredths. None: the client saves an opening sheet only when its
# quantities balance as its amounts do, and no credit account of this chart counts a quantity.
OPENING_TONS = {}

DEPARTMENTS = [("01", "行政部"), ("02", "销售部"), ("03", "仓储部")]
CUSTOMERS = [("C01", "杭州明远商贸"), ("C02", "宁波海川电子"), ("C03", "上海同禾食品"), ("C04", "苏州嘉和家居")]
SUPPLIERS = [("S01", "绍兴恒丰原料"), ("S02", "嘉兴顺达物流"), ("S03", "湖州青山纸业")]
PROJECTS = [("0101", "华东门店装修"), ("0102", "新品推广")]
PERSONS = [(1, "王会计"), (2, "李出纳")]


def password_digest(password):
    return hashlib.md5(("0573" + password + "0381").encode()).hexdigest()


class Book:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.lines = []
        self.acc = {}     # code -> (id, sn, direction)
        self.ids = {}     # (kind, code) -> id of auxiliary items
        self.cash = OPENING["1001"]  # the till's balance as the vouchers are written

    def out(self, line):
        self.lines.append(line)

    def row(self, scene, book, year, text):
        self.out("row %d %d %d %s" % (scene, book, year, text))

    def make(self):
        self.out("user %d %s %s" % (USER_ID, ACCOUNT, password_digest(PASSWORD)))
        self.out("member 1 %d %d %d-01-01 %d %d %s" % (USER_ID, BOOK, YEAR, YEAR, max(MONTHS) + 1, BOOK_NAME))
        for pid, name in PERSONS:
            self.out("person %d %s" % (pid, name))
        self.row(30, BOOK, 0, "I901|E901|key:decimal_digits_money|value:2")
        self.row(30, BOOK, 0, "I902|E902|key:decimal_digits_number|value:2")
        self.row(62, BOOK, YEAR, "I1|E6001|T记|pzz:记")
        self.archives()
        self.units()
        self.accounts()
        self.opening()
        self.vouchers()
        for month in range(1, CLOSED_MONTH + 1):
            self.row(65, BOOK, YEAR, "I%d|E%d|month:%d|status:1|over_person:%d|over_time:%d-%02d-03 10:00:00"
                     % (month, 7000 + month, month, USER_ID, YEAR, month + 1))
        self.row(88, BOOK, 0, "I1|E8801|plus_id:0|ext_name_1:卡片编号|ext_val_1:FA-0001|ext_name_2:资产名称|"
                 "ext_val_2:厢式货车|ext_name_3:使用部门|ext_val_3:仓储部|ext_name_4:开始使用|ext_val_4:%d-01-01|"
                 "ext_name_5:使用年限|ext_val_5:5|ext_name_6:原值|ext_val_6:%d|ext_name_7:累计折旧|ext_val_7:%d"
                 % (YEAR - 2, OPENING["1601"], OPENING["1602"]))
        return "".join(line + "\n" for line in self.lines)

    def archives(self):
        for scene, kind, items, first in ((37, -1, DEPARTMENTS, 101), (38, -4, CUSTOMERS, 201),
                                          (39, -3, SUPPLIERS, 301)):
            for n, (code, name) in enumerate(items):
                rid = first + n
                self.ids[(kind, code)] = rid
                # type 1: an item a voucher line can name (type 2 would be a group of them); pickers list
                # only these.
                self.row(scene, BOOK, 0, "I%d|E%d|T%s|code:%s|user_code:%s|type:1" % (rid, 5000 + rid, name, code,
                                                                                     code))
        self.row(35, BOOK, 0, "I%d|E%d|T项目|code:01|L1|P0" % (PROJECT_GROUP, 5000 + PROJECT_GROUP))
        for n, (code, name) in enumerate(PROJECTS):
            rid = PROJECT_GROUP + 1 + n
            self.ids[(PROJECT_GROUP, code)] = rid
            self.row(35, BOOK, 0, "I%d|E%d|T%s|code:%s|L2|P%d" % (rid, 5000 + rid, name, code, PROJECT_GROUP))

    def units(self):
        # The units an account that keeps quantities names by id ("number_unit").
        self.row(36, BOOK, 0, "I1|E5601|T吨|code:01")

    def accounts(self):
        by_code = {}
        for n, (code, title, fx, ctype, extra) in enumerate(ACCOUNTS):
            rid, sn = 21 + n, 5021 + n
            parent = next((c for c in sorted(by_code, key=len, reverse=True) if code.startswith(c)), None)
            level = 1 if parent is None else by_code[parent][1] + 1
            pid = 0 if parent is None else by_code[parent][0]
            full = title if parent is None else by_code[parent][2] + "-" + title
            by_code[code] = (rid, level, full)
            self.acc[code] = (rid, sn, fx)
            text = "I%d|E%d|L%d|C%s|P%d|T%s|title_full:%s|fx:%d|code_type:%d" % (rid, sn, level, code, pid, title,
                                                                                full, fx, ctype)
            self.row(60, BOOK, YEAR, text + ("|" + extra if extra else ""))

    def opening(self):
        for n, code in enumerate(sorted(OPENING)):
            rid, sn, fx = self.acc[code]
            text = "I%d|E%d|code_id:%d|code_sn:%d|d%d:%d" % (401 + n, 8401 + n, rid, sn, 1 + fx, OPENING[code])
            if code in OPENING_TONS:
                text += "|e2:%d" % OPENING_TONS[code]
            self.row(61, BOOK, YEAR, text)

    # ---- vouchers ----
    def aux(self, kind, items):
        code, _ = self.rng.choice(items)
        return (kind, self.ids[(kind, code)])

    def entries(self, kind):
        """One business event as (memo, lines); a line is (code, debit, credit, aux, qty, price)."""
        r = self.rng
        if kind == "sale":
            net = r.randint(50, 900) * 10000
            tax = net * 13 // 100
            cust = self.aux(-4, CUSTOMERS)
            return "销售商品", [("1122", net + tax, 0, [cust], 0, 0), ("6001", 0, net, [], 0, 0),
                               ("22210102", 0, tax, [], 0, 0)]
        if kind == "receipt":
            amount = r.randint(20, 600) * 10000
            return "收回货款", [("1002010101", amount, 0, [], 0, 0), ("1122", 0, amount, [self.aux(-4, CUSTOMERS)], 0, 0)]
        if kind == "purchase":
            tons, price = r.randint(1, 20), r.randint(800, 3000) * 100
            net = tons * price
            tax = net * 13 // 100
            sup = self.aux(-3, SUPPLIERS)
            return "采购原材料", [("1403", net, 0, [], tons * 100, price), ("22210101", tax, 0, [], 0, 0),
                                ("2202", 0, net + tax, [sup], 0, 0)]
        if kind == "payment":
            amount = r.randint(20, 500) * 10000
            return "支付货款", [("2202", amount, 0, [self.aux(-3, SUPPLIERS)], 0, 0), ("1002010101", 0, amount, [], 0, 0)]
        if kind == "office":
            amount = r.randint(50, 3000) * 100
            # A claim the till cannot cover is paid by bank transfer, so cash never goes into credit.
            paid = "1001" if amount <= self.cash else "1002010101"
            return "报销办公费", [("660201", amount, 0, [self.aux(-1, DEPARTMENTS), self.aux(PROJECT_GROUP, PROJECTS)],
                                  0, 0), (paid, 0, amount, [], 0, 0)]
        if kind == "cash":
            amount = r.randint(10, 50) * 10000
            return "提取现金", [("1001", amount, 0, [], 0, 0), ("1002010101", 0, amount, [], 0, 0)]
        if kind == "petty":
            return "提取备用金", [("1001", PETTY_CASH, 0, [], 0, 0), ("1002010101", 0, PETTY_CASH, [], 0, 0)]
        if kind == "cost":
            amount = r.randint(30, 400) * 10000
            return "结转销售成本", [("6401", amount, 0, [], 0, 0), ("1405", 0, amount, [], 0, 0)]
        if kind == "wages":
            lines = [("660203", 800000 + 100000 * n, 0, [(-1, self.ids[(-1, code)])], 0, 0)
                     for n, (code, _) in enumerate(DEPARTMENTS)]
            return "计提本月工资", lines + [("221101", 0, sum(l[1] for l in lines), [], 0, 0)]
        if kind == "payroll":
            return "发放上月工资", [("221101", 2700000, 0, [], 0, 0), ("1002010101", 0, 2700000, [], 0, 0)]
        if kind == "depreciation":
            amount = OPENING["1601"] // 60
            return "计提折旧", [("660202", amount, 0, [], 0, 0), ("1602", 0, amount, [], 0, 0)]
        raise ValueError(kind)

    def vouchers(self):
        vid = 1000
        for month in MONTHS:
            events = [(1, "petty"), (1, "payroll"), (28, "wages"), (28, "depreciation")]
            kinds = ["sale"] * 8 + ["receipt"] * 6 + ["purchase"] * 5 + ["payment"] * 4 + ["office"] * 6 + \
                ["cash"] * 2 + ["cost"] * 3
            for _ in range(self.rng.randint(29, 33)):
                events.append((self.rng.randint(1, 28), self.rng.choice(kinds)))
            events.sort(key=lambda e: e[0])  # stable: same day keeps the order drawn
            for number, (day, kind) in enumerate(events, 1):
                vid += 1
                memo, lines = self.entries(kind)
                self.cash += sum(debit - credit for code, debit, credit, *_ in lines if code == "1001")
                status = 2 if month <= CLOSED_MONTH else 1
                date = "%d-%02d-%02d" % (YEAR, month, day)
                form = self.compact_text if vid % 2 else self.key_text
                self.row(63, BOOK, YEAR, form(vid, month, number, date, status, memo, lines))

    def compact_text(self, vid, month, number, date, status, memo, lines):
        total = sum(l[1] for l in lines)
        head = "~1|H%d|I%d|M%d|V%d|Y%d|@1|*%d|+%s|$%d" % (status, vid, month, USER_ID, YEAR, number, date, total)
        if status == 2:
            head += "|1%d|2%s 18:00:00" % (USER_ID, date)  # verifying person and time
        body = ""
        for code, debit, credit, aux, qty, price in lines:
            rid, sn = self.acc[code][:2]
            fields = ["G" + memo, "J%d" % (debit or credit), "R%d" % rid]
            if credit:
                fields.append("Z")
            if qty:
                fields += ["3%d" % qty, "4%d" % price]
            fields.append("9%d" % sn)
            fields += [";%d.%d" % a for a in aux]
            body += "|>" + "|".join(fields)
        return "month:%d|%s%s" % (month, head, body)

    def key_text(self, vid, month, number, date, status, memo, lines):
        total = sum(l[1] for l in lines)
        fenlu = []
        for code, debit, credit, aux, qty, price in lines:
            line = {"jh": memo, "jx": self.acc[code][1], "jj": debit or credit, "jk": 1 if debit else 2}
            if qty:
                line.update({"jo": qty, "jp": price})
            for kind, item in aux:
                key = {-4: "jr", -1: "js", -3: "jt"}.get(kind)
                if key:
                    line[key] = item
                else:
                    line.setdefault("jv", []).append({"gid": kind, "did": item})
            fenlu.append(json.dumps(line, ensure_ascii=False, separators=(",", ":")))
        verify = "|hh:%d|hi:%s 18:00:00" % (USER_ID, date) if status == 2 else ""
        return ("I%d|E%d|month:%d|shop_id:%d|year:%d|ha:%d|hb:%d|hc:1|hf:%s|hg:%d|hd:%d|hu:%d%s|hp:%d|hq:%d|"
                "fenlu:[%s]}" % (vid, vid, month, BOOK, YEAR, YEAR, month, date, USER_ID, number, status, verify,
                                 total, total, ",".join(fenlu)))


def make_book(seed=2024):
    return Book(seed).make()


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--seed", type=int, default=2024)
    p.add_argument("--out")
    a = p.parse_args()
    text = make_book(a.seed)
    if a.out:
        with open(a.out, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
