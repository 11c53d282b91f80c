#!/usr/bin/python3
"""Writes the demo server's sample book: half a year of a small trading company.

  make_book.py [--seed N] [--out FILE]

The book is a list of the loopback cache server's commands, one a line ("user", "member",
"person", "row SCENE BOOK YEAR TEXT"), so the demo server loads it the way the test peers load
their scenes. The same seed gives the same bytes.

The company buys goods into 1405 and carries their cost out of it as it sells them, with VAT on
both sides; it pays wages a month after accruing them, depreciates its one van, and ends every
closed month by carrying its profit and loss to 4103. Before it lies a closed year (2023) whose
closing balances are the opening of the sample year. Both years are checked before the book is
written (see check_book): a book that does not add up is refused, with nothing written.
"""
import argparse
import calendar
import collections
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
PETTY_CASH = 1000000  # the till's float, topped up every month, in cents
BANK_RESERVE = 6000000  # what the bank account keeps back when suppliers are paid
STOCK_TARGET = 30000000  # the goods the warehouse is restocked to, at cost
PROJECT_GROUP = 51
CLOSE_MEMO = "结转损益"
RETURN_MONTHS = (2, 5)  # a customer returns goods late in these months

# code, title, direction (1 debit, 2 credit), code type, extra fields. An account's id follows
# its place in the list, so new accounts go at the end (a parent before its children).
ACCOUNTS = [
    ("1001", "库存现金", 1, 1, ""),
    ("1002", "银行存款", 1, 1, ""),
    ("100201", "工商银行", 1, 1, ""),
    ("10020101", "基本户", 1, 1, ""),
    ("1002010101", "人民币户", 1, 1, ""),
    ("100202", "建设银行", 1, 1, ""),
    ("1122", "应收账款", 1, 1, "account_customer:1"),
    # A trading company makes nothing: no voucher of the book touches raw materials, but the
    # account stays, counting tons, for what a user enters.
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
    ("22210103", "转出未交增值税", 1, 2, ""),
    ("222102", "未交增值税", 2, 2, ""),
    ("6603", "财务费用", 1, 6, ""),
]

# The account types, by the first digit of their codes (an account's "code_type" is its type's
# id): name and balance side (1 debit, 2 credit, 0 none). The client sides the trial balance of
# the openings by them; without them it guesses from the first digit by an older chart, where 4
# is 成本 on the debit side. 损益 takes the credit side so that its openings count in that check.
ACCOUNT_TYPES = [(1, "资产", 1), (2, "负债", 2), (3, "共同", 0), (4, "权益", 2), (5, "成本", 1), (6, "损益", 2)]
ACCOUNT_TYPE_SCENE = 31


def account_type_rows(book):
    """The book's account-type rows (book-wide), as "row" lines."""
    return ["row %d %d 0 I%d|E%d|T%s|header:%d|fx:%d" % (ACCOUNT_TYPE_SCENE, book, tid, 31000 + book * 10 + tid, name,
                                                         tid, fx)
            for tid, name, fx in ACCOUNT_TYPES]


# Opening balances in cents; debits and credits each come to 755,000.00.
OPENING = {"1001": 500000, "1002010101": 30000000, "100202": 12000000, "1122": 8000000,
           "1405": 10000000, "1601": 15000000, "1602": 3000000, "2202": 5500000,
           "221101": 2500000, "4001": 50000000, "410401": 14500000}
# Opening quantities in hundredths. None: the client saves an opening sheet only when its
# quantities balance as its amounts do, and no credit account of this chart counts a quantity.
OPENING_TONS = {}
# Who owes and is owed the opening balances of 1122 and 2202 (the sheet keeps only the totals).
OPENING_CUSTOMERS = {"C01": 3000000, "C02": 5000000}
OPENING_SUPPLIERS = {"S01": 2500000, "S03": 3000000}
VAN_LIFE_MONTHS = 60
VAN_IN_USE = "%d-01-01" % (YEAR - 1)  # a year of depreciation is in the opening 1602

DEPARTMENTS = [("01", "行政部"), ("02", "销售部"), ("03", "仓储部")]
CUSTOMERS = [("C01", "杭州明远商贸"), ("C02", "宁波海川电子"), ("C03", "上海同禾食品"), ("C04", "苏州嘉和家居")]
SUPPLIERS = [("S01", "绍兴恒丰原料"), ("S02", "嘉兴顺达物流"), ("S03", "湖州青山纸业")]
GOODS_SUPPLIERS = ["S01", "S03"]
CARRIER = "S02"
PROJECTS = [("0101", "华东门店装修"), ("0102", "新品推广")]
PERSONS = [(1, "王会计"), (2, "李出纳")]
WORDS = ["记", "收", "付", "转"]  # voucher words, ids 1 to 4

# One voucher: lines are (code, debit, credit, aux, quantity, price); aux is a list of
# (kind, item id), quantities are in hundredths; word is the id of its voucher word (1 is 记).
Voucher = collections.namedtuple("Voucher", "month day number memo lines word", defaults=(1,))
# The auxiliary kinds of a line that have a field of their own; any other kind is a custom group.
AUX_FIELDS = {-4: "jr", -1: "js", -3: "jt", -2: "jq"}


# The book setting of a book built from a workbook whose openings were skipped and locked.
OPENINGS_LOCKED_KEY = "begin_balance_lock"


class BookError(Exception):
    """The book does not add up; its message lists what is wrong."""


def password_digest(password):
    return hashlib.md5(("0573" + password + "0381").encode()).hexdigest()


def check_book(accounts, opening, vouchers):
    """What is wrong with a book, as readable lines; empty when it adds up. accounts: the chart
    as ACCOUNTS lists it; opening: code -> cents on the account's own side; vouchers: Voucher."""
    problems = []
    direction = {code: fx for code, _, fx, *_ in accounts}
    leaves = {code for code in direction if not any(o != code and o.startswith(code) for o in direction)}
    balance = collections.Counter()   # leaf code -> debit less credit
    quantity = collections.Counter()  # leaf code -> hundredths
    for code, amount in opening.items():
        if code not in leaves:
            problems.append("opening balance on %s, which is not a leaf account" % code)
            continue
        balance[code] += amount if direction[code] == 1 else -amount
    if sum(balance.values()):
        problems.append("the opening balances do not balance: debit less credit is %d" % sum(balance.values()))

    def under(code):
        return sum(v for c, v in balance.items() if c.startswith(code))

    def asset_side(when):
        # A contra account of the assets (accumulated depreciation) keeps the credit side.
        for code, fx in sorted(direction.items()):
            if code[0] == "1" and fx == 1 and under(code) < 0:
                problems.append("%s: asset account %s on the credit side (%d)" % (when, code, under(code)))

    asset_side("opening")
    inventory = [c for c in leaves if c.startswith("14") and direction[c] == 1]
    for code in inventory:
        if balance[code] < 0:
            problems.append("opening: inventory %s below zero" % code)
    ordered = sorted(vouchers, key=lambda v: (v.month, v.day, v.number))
    for month in sorted({v.month for v in ordered}):
        numbers = []
        for v in (v for v in ordered if v.month == month):
            name = "%d-%02d 记-%d %s" % (month, v.day, v.number, v.memo)
            numbers.append(v.number)
            if not 1 <= v.day <= calendar.monthrange(YEAR, month)[1]:
                problems.append("%s: no such day" % name)
            debit = sum(line[1] for line in v.lines)
            credit = sum(line[2] for line in v.lines)
            if len(v.lines) < 2:
                problems.append("%s: fewer than two lines" % name)
            if debit != credit:
                problems.append("%s: does not balance (debit %d, credit %d)" % (name, debit, credit))
            for code, d, c, _aux, qty, _price in v.lines:
                if code not in leaves:
                    problems.append("%s: %s is not a leaf account" % (name, code))
                if (d > 0) == (c > 0) or d < 0 or c < 0:
                    problems.append("%s: a line on %s needs one positive side (%d, %d)" % (name, code, d, c))
                balance[code] += d - c
                quantity[code] += qty if d else -qty
            for code in inventory:
                if balance[code] < 0 or quantity[code] < 0:
                    problems.append("%s: inventory %s below zero (%d, quantity %d)"
                                    % (name, code, balance[code], quantity[code]))
        if numbers != list(range(1, len(numbers) + 1)):
            problems.append("month %d: voucher numbers are not 1 to %d" % (month, len(numbers)))
        if sum(balance.values()):
            problems.append("month %d: the trial balance does not balance (%d)" % (month, sum(balance.values())))
        asset_side("end of month %d" % month)
    return problems


class Book:
    def __init__(self, seed, book=BOOK, year=YEAR):
        self.rng = random.Random(seed)
        self.book, self.year = book, year
        self.lines = []
        self.acc = {}     # code -> (id, sn, direction)
        self.ids = {}     # (kind, code) -> id of auxiliary items
        self.made = []    # the vouchers, as Voucher

    def out(self, line):
        self.lines.append(line)

    def row(self, scene, book, year, text):
        self.out("row %d %d %d %s" % (scene, book, year, text))

    def make(self):
        self.out("user %d %s %s" % (USER_ID, ACCOUNT, password_digest(PASSWORD)))
        self.out("member 1 %d %d %d-01-01 %d %d %s" % (USER_ID, BOOK, YEAR, YEAR, max(MONTHS) + 1, BOOK_NAME))
        for pid, name in PERSONS:
            self.out("person %d %s" % (pid, name))
        self.settings()
        self.archives()
        self.units()
        self.accounts(ACCOUNTS)
        self.opening(OPENING)
        self.plan()
        problems = check_book(ACCOUNTS, OPENING, self.made)
        if problems:
            raise BookError("\n".join(problems))
        self.write_vouchers(CLOSED_MONTH)
        for month in range(1, CLOSED_MONTH + 1):
            self.row(65, BOOK, YEAR, "I%d|E%d|month:%d|status:1|over_person:%d|over_time:%d-%02d-03 10:00:00"
                     % (month, 7000 + month, month, USER_ID, YEAR, month + 1))
        self.row(88, BOOK, 0, "I1|E8801|plus_id:0|ext_name_1:卡片编号|ext_val_1:FA-0001|ext_name_2:资产名称|"
                 "ext_val_2:厢式货车|ext_name_3:使用部门|ext_val_3:仓储部|ext_name_4:开始使用|ext_val_4:%s|"
                 "ext_name_5:使用年限|ext_val_5:%d|ext_name_6:原值|ext_val_6:%d|ext_name_7:累计折旧|ext_val_7:%d"
                 % (VAN_IN_USE, VAN_LIFE_MONTHS // 12, OPENING["1601"], OPENING["1602"]))
        # Each month's depreciation of the van, as the card counts it on from the figure it was made with.
        moves = [(vid, v) for vid, v in enumerate(self.made, 1001) if v.memo == "计提折旧"]
        for n, (vid, v) in enumerate(moves, 1):
            amount = sum(line[2] for line in v.lines if line[0] == "1602")
            self.row(90, BOOK, 0, "I%d|E%d|ledger_id:1|year:%d|month:%d|mv_type:1|amount:%d|doc:%d"
                     % (n, 9000 + n, YEAR, v.month, amount, vid))
        self.lines += prior_year_rows(self.rng.randrange(1 << 30))
        return "".join(line + "\n" for line in self.lines)

    def settings(self, words=WORDS, by_year=False, openings_locked=False):
        self.row(30, self.book, 0, "I901|E901|key:decimal_digits_money|value:2")
        self.row(30, self.book, 0, "I902|E902|key:decimal_digits_number|value:2")
        if by_year:  # the server numbers new vouchers through the year, not per month
            self.row(30, self.book, 0, "I903|E903|key:voucher_number_period|value:year")
        self.lines += account_type_rows(self.book)
        if openings_locked:  # the server refuses an opening save; the opening page is read-only
            self.row(30, self.book, 0, "I904|E904|key:%s|value:1" % OPENINGS_LOCKED_KEY)
        # 记 first: the vouchers of the book and a new voucher's default word.
        for n, word in enumerate(words, 1):
            self.row(62, self.book, self.year, "I%d|E%d|T%s|pzz:%s" % (n, 6000 + n, word, word))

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

    def accounts(self, chart):
        by_code = {}
        for n, (code, title, fx, ctype, extra) in enumerate(chart):
            rid, sn = 21 + n, 5021 + n
            parent = next((c for c in sorted(by_code, key=len, reverse=True) if code.startswith(c)), None)
            level = 1 if parent is None else by_code[parent][1] + 1
            pid = 0 if parent is None else by_code[parent][0]
            full = title if parent is None else by_code[parent][2] + "-" + title
            by_code[code] = (rid, level, full)
            self.acc[code] = (rid, sn, fx)
            text = "I%d|E%d|L%d|C%s|P%d|T%s|title_full:%s|fx:%d|code_type:%d" % (rid, sn, level, code, pid, title,
                                                                                full, fx, ctype)
            self.row(60, self.book, self.year, text + ("|" + extra if extra else ""))

    def opening(self, balances):
        """balances: code -> cents on the account's own side."""
        for n, code in enumerate(sorted(balances)):
            rid, sn, fx = self.acc[code]
            text = "I%d|E%d|code_id:%d|code_sn:%d|d%d:%d" % (401 + n, 8401 + n, rid, sn, 1 + fx, balances[code])
            if code in OPENING_TONS:
                text += "|e2:%d" % OPENING_TONS[code]
            self.row(61, self.book, self.year, text)

    # ---- vouchers ----
    def aux(self, kind, code):
        return (kind, self.ids[(kind, code)])

    def plan(self):
        """The half year's vouchers, drawn in date order against the balances they leave, so that
        no sale ships goods the warehouse lacks and no payment overdraws the till or the bank."""
        r = self.rng
        self.bal = collections.Counter({c: a if self.acc[c][2] == 1 else -a for c, a in OPENING.items()})
        self.owed_by = collections.Counter(OPENING_CUSTOMERS)   # customer -> cents owed to us
        self.owed_to = collections.Counter(OPENING_SUPPLIERS)   # supplier -> cents we owe
        self.wages_due = OPENING["221101"]
        self.vat_due = 0      # last month's VAT, paid on the 15th
        self.vat_credit = 0   # input VAT beyond output, carried to the next month
        kinds = ["sale"] * 8 + ["receipt"] * 6 + ["purchase"] * 5 + ["payment"] * 4 + ["office"] * 5 + \
            ["cash"] * 1 + ["freight"] * 2 + ["fee"] * 1
        for month in MONTHS:
            self.month, self.number, self.cost_due, self.last_sale = month, 0, 0, None
            events = [(1, "petty"), (1, "payroll"), (15, "vat_payment"), (28, "wages"), (28, "depreciation")]
            # The bank pays its interest at each quarter's end, and a customer sends back part of
            # a delivery now and then: a credit to an expense and a debit to revenue, which the
            # month's 结转损益 then carries like any other amount.
            if month % 3 == 0:
                events.append((21, "interest"))
            if month in RETURN_MONTHS:
                events.append((25, "sale_return"))
            for _ in range(r.randint(28, 31)):
                events.append((r.randint(1, 28), r.choice(kinds)))
            events.sort(key=lambda e: e[0])  # stable: same day keeps the order drawn
            for day, kind in events:
                self.event(day, kind)
            last = calendar.monthrange(YEAR, month)[1]
            for kind in ("cost_of_sales", "vat_transfer", "close"):
                self.event(last, kind)

    def event(self, day, kind):
        made = getattr(self, "on_" + kind)()
        if made:
            memo, lines = made
            self.number += 1
            self.made.append(Voucher(self.month, day, self.number, memo, lines))
            for code, debit, credit, *_ in lines:
                self.bal[code] += debit - credit

    def bank_can_pay(self, amount, reserve=0):
        return self.bal["1002010101"] - reserve >= amount

    def bank_for(self, amount):
        """The account a fixed payment goes out of: the basic account, or the second bank when
        the basic one cannot cover it."""
        return "1002010101" if self.bank_can_pay(amount) or self.bal["100202"] < amount else "100202"

    def on_sale(self):
        r = self.rng
        net, margin = r.randint(50, 600) * 10000, r.randint(65, 75)
        # Goods leave at cost; the cost is carried at the month's end, so it is held back until then.
        stock = self.bal["1405"] - self.cost_due
        if net * margin // 100 > stock:
            net = stock * 100 // margin // 10000 * 10000
            if net < 500000:
                return self.on_purchase()
        cost, tax = net * margin // 100, net * 13 // 100
        self.cost_due += cost
        code = r.choice(CUSTOMERS)[0]
        self.owed_by[code] += net + tax
        self.last_sale = (code, net, margin)
        return "销售商品", [("1122", net + tax, 0, [self.aux(-4, code)], 0, 0), ("6001", 0, net, [], 0, 0),
                           ("22210102", 0, tax, [], 0, 0)]

    def on_sale_return(self):
        # A fifth of the month's last sale comes back before the month's cost is carried, so the
        # goods simply stay in 1405 and the customer owes that much less.
        if not self.last_sale:
            return None
        code, net, margin = self.last_sale
        net = max(net // 5 // 10000 * 10000, 10000)
        cost, tax = net * margin // 100, net * 13 // 100
        if self.owed_by[code] < net + tax or self.cost_due < cost:
            return None
        self.owed_by[code] -= net + tax
        self.cost_due -= cost
        self.last_sale = None
        return "销售退回", [("6001", net, 0, [], 0, 0), ("22210102", tax, 0, [], 0, 0),
                           ("1122", 0, net + tax, [self.aux(-4, code)], 0, 0)]

    def on_interest(self):
        # About 0.35 % a year on what the basic account holds, for the quarter.
        amount = max(self.bal["1002010101"] * 35 // 40000, 100)
        return "存款利息收入", [("1002010101", amount, 0, [], 0, 0), ("6603", 0, amount, [], 0, 0)]

    def on_receipt(self):
        r = self.rng
        owing = [c for c, _ in CUSTOMERS if self.owed_by[c] >= 10000]
        if not owing:
            return None
        code = r.choice(owing)
        amount = self.owed_by[code]
        if r.random() < 0.5:
            amount = max(10000, amount * r.randint(30, 90) // 100 // 10000 * 10000)
        self.owed_by[code] -= amount
        return "收回货款", [("1002010101", amount, 0, [], 0, 0), ("1122", 0, amount, [self.aux(-4, code)], 0, 0)]

    def on_purchase(self):
        # Goods are bought to bring the stock back to what about a month and a half of sales needs.
        r = self.rng
        want = (STOCK_TARGET - self.bal["1405"] + self.cost_due) * r.randint(80, 110) // 100 // 10000 * 10000
        net = min(max(want, r.randint(100, 300) * 10000), 15000000)
        tax = net * 13 // 100
        code = r.choice(GOODS_SUPPLIERS)
        self.owed_to[code] += net + tax
        return "采购商品", [("1405", net, 0, [], 0, 0), ("22210101", tax, 0, [], 0, 0),
                           ("2202", 0, net + tax, [self.aux(-3, code)], 0, 0)]

    def on_payment(self):
        r = self.rng
        owed = [c for c, _ in SUPPLIERS if self.owed_to[c] >= 100000]
        if not owed:
            return None
        code = r.choice(owed)
        # The wages and the VAT falling due are kept back as well.
        spare = self.bal["1002010101"] - BANK_RESERVE - self.wages_due - self.vat_due
        amount = min(self.owed_to[code], spare // 10000 * 10000)
        if amount < 100000:
            return None
        self.owed_to[code] -= amount
        return "支付货款", [("2202", amount, 0, [self.aux(-3, code)], 0, 0), ("1002010101", 0, amount, [], 0, 0)]

    def on_office(self):
        r = self.rng
        amount = r.randint(50, 2000) * 100
        # A claim the till cannot cover is paid by bank transfer, so cash never goes into credit.
        paid = "1001" if amount <= self.bal["1001"] else "1002010101"
        dept, project = r.choice(DEPARTMENTS)[0], r.choice(PROJECTS)[0]
        return "报销办公费", [("660201", amount, 0, [self.aux(-1, dept), self.aux(PROJECT_GROUP, project)], 0, 0),
                              (paid, 0, amount, [], 0, 0)]

    def on_cash(self):
        amount = self.rng.randint(10, 50) * 10000
        if not self.bank_can_pay(amount, BANK_RESERVE):
            return None
        return "提取现金", [("1001", amount, 0, [], 0, 0), ("1002010101", 0, amount, [], 0, 0)]

    def on_petty(self):
        # The till is topped up to its float at the start of the month.
        amount = (PETTY_CASH - self.bal["1001"]) // 10000 * 10000
        if amount < 100000 or not self.bank_can_pay(amount):
            return None
        return "提取备用金", [("1001", amount, 0, [], 0, 0), ("1002010101", 0, amount, [], 0, 0)]

    def on_freight(self):
        # Carriage on goods sold, with its 9 % input VAT, owed to the carrier.
        net = self.rng.randint(5, 40) * 10000
        tax = net * 9 // 100
        self.owed_to[CARRIER] += net + tax
        return "支付运费", [("6601", net, 0, [self.aux(-1, "02")], 0, 0), ("22210101", tax, 0, [], 0, 0),
                           ("2202", 0, net + tax, [self.aux(-3, CARRIER)], 0, 0)]

    def on_fee(self):
        amount = self.rng.randint(5, 60) * 100
        return "银行手续费", [("6603", amount, 0, [], 0, 0), ("1002010101", 0, amount, [], 0, 0)]

    def on_payroll(self):
        amount, self.wages_due = self.wages_due, 0
        if not amount:
            return None
        return "发放上月工资", [("221101", amount, 0, [], 0, 0), (self.bank_for(amount), 0, amount, [], 0, 0)]

    def on_wages(self):
        lines = [("660203", 800000 + 100000 * n, 0, [self.aux(-1, code)], 0, 0)
                 for n, (code, _) in enumerate(DEPARTMENTS)]
        self.wages_due = sum(l[1] for l in lines)
        return "计提本月工资", lines + [("221101", 0, self.wages_due, [], 0, 0)]

    def on_depreciation(self):
        amount = OPENING["1601"] // VAN_LIFE_MONTHS
        return "计提折旧", [("660202", amount, 0, [], 0, 0), ("1602", 0, amount, [], 0, 0)]

    def on_cost_of_sales(self):
        amount, self.cost_due = self.cost_due, 0
        if not amount:
            return None
        return "结转销售成本", [("6401", amount, 0, [], 0, 0), ("1405", 0, amount, [], 0, 0)]

    def month_sums(self, prefix):
        """Debit less credit of this month's lines per (code, aux) under the prefix, in code order."""
        sums = collections.Counter()
        for v in self.made:
            if v.month == self.month:
                for code, debit, credit, aux, *_ in v.lines:
                    if code.startswith(prefix):
                        sums[(code, tuple(aux))] += debit - credit
        return sorted((k, s) for k, s in sums.items() if s)

    def on_vat_transfer(self):
        # Output VAT less input VAT (and what input was left over) is owed; a month whose input
        # exceeds its output carries the rest to the next.
        output = -sum(s for _, s in self.month_sums("22210102"))
        due = output - sum(s for _, s in self.month_sums("22210101")) - self.vat_credit
        self.vat_credit = max(0, -due)
        if due <= 0:
            return None
        self.vat_due = due
        return "结转未交增值税", [("22210103", due, 0, [], 0, 0), ("222102", 0, due, [], 0, 0)]

    def on_vat_payment(self):
        amount, self.vat_due = self.vat_due, 0
        if not amount:
            return None
        return "缴纳上月增值税", [("222102", amount, 0, [], 0, 0), (self.bank_for(amount), 0, amount, [], 0, 0)]

    def on_close(self):
        # Every profit-and-loss account, item by item, back to nothing; the difference is the
        # month's profit on 4103.
        lines = [(code, max(-s, 0), max(s, 0), list(aux), 0, 0) for (code, aux), s in self.month_sums("6")]
        profit = sum(l[1] - l[2] for l in lines)
        if profit:
            lines.append(("4103", max(-profit, 0), max(profit, 0), [], 0, 0))
        return (CLOSE_MEMO, lines) if lines else None

    def write_vouchers(self, closed, forms=None, first_id=1001):
        """The vouchers of self.made, those of the closed months verified; by default in both of
        the text forms the client reads, turn about."""
        vid = first_id - 1
        for v in self.made:
            vid += 1
            status = 2 if v.month <= closed else 1
            date = "%d-%02d-%02d" % (self.year, v.month, v.day)
            form = forms or (self.compact_text if vid % 2 else self.key_text)
            self.row(63, self.book, self.year, form(vid, v.month, v.number, date, status, v.memo, v.lines, v.word))

    def compact_text(self, vid, month, number, date, status, memo, lines, word=1):
        total = sum(l[1] for l in lines)
        head = "~1|H%d|I%d|M%d|V%d|Y%d|@%d|*%d|+%s|$%d" % (status, vid, month, USER_ID, self.year, word, number,
                                                          date, total)
        if status == 2:
            head += "|1%d|2%s 18:00:00|%%1" % (USER_ID, date)  # verifying person and time, verified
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

    def key_text(self, vid, month, number, date, status, memo, lines, word=1):
        total = sum(l[1] for l in lines)
        fenlu = []
        for code, debit, credit, aux, qty, price, *own in lines:
            # A line may carry its own memo after the price (an imported voucher's lines do).
            line = {"jh": own[0] if own else memo, "jx": self.acc[code][1], "jj": debit or credit, "jk": 1 if debit else 2}
            if qty:
                line.update({"jo": qty, "jp": price})
            for kind, item in aux:
                key = AUX_FIELDS.get(kind)
                if key:
                    line[key] = item
                else:
                    line.setdefault("jv", []).append({"gid": kind, "did": item})
            fenlu.append(json.dumps(line, ensure_ascii=False, separators=(",", ":")))
        verify = "|hh:%d|hi:%s 18:00:00|jx:1" % (USER_ID, date) if status == 2 else ""
        return ("I%d|E%d|month:%d|shop_id:%d|year:%d|ha:%d|hb:%d|hc:%d|hf:%s|hg:%d|hd:%d|hu:%d%s|hp:%d|hq:%d|"
                "fenlu:[%s]}" % (vid, vid, month, self.book, self.year, self.year, month, word, date, USER_ID, number,
                                 status, verify, total, total, ",".join(fenlu)))


# ---- the closed year before ----
PRIOR_YEAR = YEAR - 1
PRIOR_FIRST_VOUCHER = 9001  # its vouchers' ids, apart from the work year's
PRIOR_WAGES = [("01", 700000), ("02", 900000), ("03", 900000)]  # a month's, as owed at its start
PROFIT_CARRY_MEMO = "结转本年利润"


def prior_year(seed):
    """The closed year before the sample book's: its opening (code -> cents on the account's own
    side) and its vouchers, made so that its closing balances are OPENING. Goods are bought as
    they are sold, customers and suppliers settle within the month, wages are paid a month late
    and VAT is paid as it falls due; the van is depreciated from its first month. What the bank
    and 利润分配 opened with follows from the year: OPENING less what the year moved."""
    r = random.Random(seed)
    made = []
    for month in range(1, 13):
        last = calendar.monthrange(PRIOR_YEAR, month)[1]
        out = []

        def add(day, memo, lines):
            out.append((day, memo, [(c, d, k, aux, 0, 0) for c, d, k, aux in lines]))

        wages = sum(a for _, a in PRIOR_WAGES)
        add(5, "发放上月工资", [("221101", wages, 0, []), ("1002010101", 0, wages, [])])
        cost = 0
        for _ in range(r.randint(4, 6)):
            net, day = r.randint(150, 300) * 10000, r.randint(1, 25)
            tax, customer = net * 13 // 100, r.choice(CUSTOMERS)[0]
            cost += net * 70 // 100
            aux = [(-4, 201 + [c for c, _ in CUSTOMERS].index(customer))]
            add(day, "销售商品", [("1122", net + tax, 0, aux), ("6001", 0, net, []), ("22210102", 0, tax, [])])
            add(min(day + r.randint(1, 3), 28), "收回货款", [("1002010101", net + tax, 0, []), ("1122", 0, net + tax, aux)])
        supplier = r.choice(GOODS_SUPPLIERS)
        aux = [(-3, 301 + [c for c, _ in SUPPLIERS].index(supplier))]
        tax = cost * 13 // 100
        add(2, "采购商品", [("1405", cost, 0, []), ("22210101", tax, 0, []), ("2202", 0, cost + tax, aux)])
        add(26, "支付货款", [("2202", cost + tax, 0, aux), ("1002010101", 0, cost + tax, [])])
        for _ in range(r.randint(1, 3)):
            amount = r.randint(50, 1500) * 100
            dept, project = r.choice(DEPARTMENTS)[0], r.choice(PROJECTS)[0]
            aux = [(-1, 101 + [c for c, _ in DEPARTMENTS].index(dept)),
                   (PROJECT_GROUP, PROJECT_GROUP + 1 + [c for c, _ in PROJECTS].index(project))]
            add(r.randint(1, 28), "报销办公费", [("660201", amount, 0, aux), ("1002010101", 0, amount, [])])
        fee = r.randint(5, 60) * 100
        add(r.randint(1, 28), "银行手续费", [("6603", fee, 0, []), ("1002010101", 0, fee, [])])
        add(28, "计提折旧", [("660202", OPENING["1601"] // VAN_LIFE_MONTHS, 0, []),
                          ("1602", 0, OPENING["1601"] // VAN_LIFE_MONTHS, [])])
        add(28, "计提本月工资", [("660203", a, 0, [(-1, 101 + n)]) for n, (_, a) in enumerate(PRIOR_WAGES)] +
            [("221101", 0, wages, [])])
        add(last, "结转销售成本", [("6401", cost, 0, []), ("1405", 0, cost, [])])
        out.sort(key=lambda v: v[0])  # stable: a day's vouchers keep their order
        vouchers = [Voucher(month, day, n + 1, memo, lines) for n, (day, memo, lines) in enumerate(out)]
        sums = collections.Counter()
        for v in vouchers:
            for code, debit, credit, aux, *_ in v.lines:
                sums[(code, tuple(aux))] += debit - credit
        output, vat_in = -sums[("22210102", ())], sums[("22210101", ())]
        more = [(last, "结转未交增值税", [("22210103", output - vat_in, 0, [], 0, 0), ("222102", 0, output - vat_in, [], 0, 0)]),
                (last, "缴纳本月增值税", [("222102", output - vat_in, 0, [], 0, 0),
                                       ("1002010101", 0, output - vat_in, [], 0, 0)])]
        lines = [(code, max(-n, 0), max(n, 0), list(aux), 0, 0) for (code, aux), n in sorted(sums.items())
                 if code.startswith("6") and n]
        profit = sum(l[1] - l[2] for l in lines)
        more.append((last, CLOSE_MEMO, lines + [("4103", max(-profit, 0), max(profit, 0), [], 0, 0)]))
        vouchers += [Voucher(month, day, len(vouchers) + n + 1, memo, lines) for n, (day, memo, lines) in enumerate(more)]
        made += vouchers
    # The year's end: 本年利润 to 利润分配, and the VAT details closed against each other.
    net = collections.Counter()
    for v in made:
        for code, debit, credit, *_ in v.lines:
            net[code] += debit - credit
    profit = -net["4103"]
    n = len([v for v in made if v.month == 12])
    vat = [("22210102", -net["22210102"], 0, [], 0, 0), ("22210101", 0, net["22210101"], [], 0, 0),
           ("22210103", 0, net["22210103"], [], 0, 0)]
    made.append(Voucher(12, 31, n + 1, "结转增值税明细", vat))
    made.append(Voucher(12, 31, n + 2, PROFIT_CARRY_MEMO, [("4103", max(profit, 0), max(-profit, 0), [], 0, 0),
                                                         ("410401", max(-profit, 0), max(profit, 0), [], 0, 0)]))
    direction = {code: fx for code, _, fx, *_ in ACCOUNTS}
    moved = collections.Counter()
    for v in made:
        for code, debit, credit, *_ in v.lines:
            moved[code] += debit - credit
    opening = {}
    for code in sorted(set(OPENING) | set(moved)):
        own = OPENING.get(code, 0) if direction[code] == 1 else -OPENING.get(code, 0)
        start = own - moved[code]
        if start:
            opening[code] = start if direction[code] == 1 else -start
    return opening, made


def prior_year_rows(seed):
    """The closed year's rows: its chart, voucher word, opening, vouchers (verified) and closed
    months; BookError when it does not add up or does not close on OPENING."""
    opening, made = prior_year(seed)
    problems = check_book(ACCOUNTS, opening, made)
    closing = collections.Counter({c: a if fx == 1 else -a for c, a in opening.items()
                                   for fx in [next(f for k, _, f, *_ in ACCOUNTS if k == c)]})
    for v in made:
        for code, debit, credit, *_ in v.lines:
            closing[code] += debit - credit
    target = {c: a if next(f for k, _, f, *_ in ACCOUNTS if k == c) == 1 else -a for c, a in OPENING.items()}
    if {c: a for c, a in closing.items() if a} != target:
        problems.append("%d does not close on the opening of %d" % (PRIOR_YEAR, YEAR))
    if problems:
        raise BookError("\n".join(problems))
    b = Book(0, BOOK, PRIOR_YEAR)
    b.row(62, BOOK, PRIOR_YEAR, "I1|E6001|T记|pzz:记")
    b.accounts(ACCOUNTS)
    b.opening(opening)
    b.made = made
    b.write_vouchers(12, first_id=PRIOR_FIRST_VOUCHER)
    for month in range(1, 13):
        b.row(65, BOOK, PRIOR_YEAR, "I%d|E%d|month:%d|status:1|over_person:%d|over_time:%d-%02d-03 10:00:00"
              % (month, 7100 + month, month, USER_ID, PRIOR_YEAR + (month == 12), month % 12 + 1))
    return b.lines


def book_rows(book, year, chart, balances, vouchers, words=("记",), archives=(), closed=0, by_year=False,
              openings_locked=False):
    """The lines of a book made elsewhere (a workbook import), in the sample book's own row forms:
    its settings and voucher words (ids from 1 in their order), its auxiliary archives ((scene,
    row text) each), chart (as ACCOUNTS lists it), opening balances (code -> cents on the
    account's own side) and vouchers (Voucher), all in the key form, whose memos may hold any
    text. The months up to closed are closed, their vouchers verified; by_year: its vouchers are
    numbered through the year; openings_locked: its openings can never be changed."""
    b = Book(0, book, year)
    b.settings(words, by_year, openings_locked)
    for scene, text in archives:
        b.row(scene, book, 0, text)
    b.accounts(chart)
    b.opening(balances)
    b.made = list(vouchers)
    b.write_vouchers(closed, b.key_text)
    for month in range(1, closed + 1):
        b.row(65, book, year, "I%d|E%d|month:%d|status:1|over_person:%d|over_time:%d-%02d-03 10:00:00"
              % (month, 7000 + month, month, USER_ID, year + (month == 12), month % 12 + 1))
    return b.lines


def make_book(seed=2024):
    """The book's text; BookError when it does not add up."""
    return Book(seed).make()


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--seed", type=int, default=2024)
    p.add_argument("--out")
    a = p.parse_args()
    try:
        text = make_book(a.seed)
    except BookError as e:
        sys.exit("make_book.py: the book of seed %d does not add up, nothing written:\n%s" % (a.seed, e))
    if a.out:
        with open(a.out, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
