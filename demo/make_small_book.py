#!/usr/bin/python3
"""The demo server's second sample book and the workplace's left menu.

  make_small_book.py

A small consulting office of another company: a quarter of fees, office costs and wages, its work
month March, so that switching books shows a different month on the home page. January and
February are closed, their vouchers verified and their profit carried to 本年利润, as closing them
here would have left them; March's vouchers wait for verification. Fees on account are kept
per customer on 1122; the office has one customer. Its rows are
the sample book's own forms (make_book.book_rows), with the demo user as a member of it. The
menu rows are the user's left menu: each names the page it opens in the work area.
"""
import calendar
import re
import sys

import make_book

BOOK, YEAR = 2, 2024
BOOK_NAME = "青禾小微咨询服务部"
WORK_MONTH = 3
CLOSED_MONTH = WORK_MONTH - 1
CARRY_MEMO = "结转损益"
MEMBER_ID = 2
# Row ids and serials are the server's, unique across books: the second book's are the sample
# book's moved up by these, per scene (ids, serials).
ID_SHIFT = {30: (1000, 10000), 60: (300, 10000), 61: (1000, 10000), 63: (2000, 10000), 65: (100, 10000)}
ACCOUNT_ID_SHIFT, ACCOUNT_SN_SHIFT = ID_SHIFT[60]

ACCOUNTS = [
    ("1001", "库存现金", 1, 1, ""),
    ("1002", "银行存款", 1, 1, ""),
    ("1122", "应收账款", 1, 1, "account_customer:1"),
    ("2211", "应付职工薪酬", 2, 2, ""),
    ("221101", "工资", 2, 2, ""),
    ("4001", "实收资本", 2, 4, ""),
    ("4103", "本年利润", 2, 4, ""),
    ("6001", "主营业务收入", 2, 6, ""),
    ("6602", "管理费用", 1, 6, ""),
    ("660201", "办公费", 1, 6, ""),
    ("660203", "工资", 1, 6, ""),
    # Last, so that the accounts above keep the ids a book kept from before has for them.
    ("4104", "利润分配", 2, 4, ""),
    ("410401", "未分配利润", 2, 4, ""),
]
OPENING = {"1001": 500000, "1002": 9500000, "4001": 10000000}
# The office's one customer on account (its fees owed are kept per customer): (id, code, name).
CUSTOMER = (261, "K01", "钱塘云帆科技")

# Fee, office cost and wages of each month, in cents.
MONTHS = {1: (1800000, 126000, 900000), 2: (2150000, 98000, 900000), 3: (2600000, 143500, 950000)}

# The left menu: (id, code, title, page). Level-1 codes have two digits, their items four.
MENU = [
    (1, "01", "凭证", ""),
    (2, "0101", "凭证录入", "document.html"),
    (3, "0102", "凭证列表", "vlist.html"),
    (4, "0103", "导入凭证", "import.html"),
    (5, "02", "账簿", ""),
    (6, "0201", "明细账", "subledger.html"),
    (7, "0202", "总账", "gledger.html"),
    (8, "0203", "试算平衡", "trial.html"),
    (9, "0204", "期初余额", "blanace.html"),
    (10, "03", "报表", ""),
    (11, "0301", "资产负债表", "balance_sheet.html"),
    (12, "0302", "利润表", "income.html"),
    (13, "04", "设置", ""),
    (14, "0401", "科目表", "accounts.html"),
    (15, "0402", "插件列表", "plugins.html"),
    (16, "0403", "账号设置", "account_settings.html"),
    # Added later: an item's id is its row's for good, and the client files it under its group.
    (17, "0303", "报表中心", "tablemain.html"),
]
MENU_SCENE = 10


def vouchers():
    out = []
    for month, (fee, office, wages) in sorted(MONTHS.items()):
        made = [(5, "收到咨询服务费", [("1002", fee, 0), ("6001", 0, fee)]),
                (12, "购买办公用品", [("660201", office, 0), ("1001", 0, office)]),
                (25, "计提本月工资", [("660203", wages, 0), ("221101", 0, wages)])]
        if month > 1:
            last = MONTHS[month - 1][2]
            made.append((10, "发放上月工资", [("221101", last, 0), ("1002", 0, last)]))
        made.sort()
        if month <= CLOSED_MONTH:
            profit = fee - office - wages
            made.append((calendar.monthrange(YEAR, month)[1], CARRY_MEMO,
                         [("6001", fee, 0), ("660201", 0, office), ("660203", 0, wages),
                          ("4103", max(-profit, 0), max(profit, 0))]))
        for number, (day, memo, lines) in enumerate(made, 1):
            out.append(make_book.Voucher(month, day, number, memo,
                                         [(code, d, c, [], 0, 0) for code, d, c in lines]))
    return out


def shifted(line):
    """A row line of make_book.book_rows with its ids and serials, and those it names of the
    book's accounts, moved to this book's own."""
    _, scene, book, year, text = line.split(" ", 4)
    rid, sn = ID_SHIFT.get(int(scene), (0, 0))

    def move(key, by):
        nonlocal text
        text = re.sub(r"(^|\|)%s(\d+)" % re.escape(key), lambda m: "%s%s%d" % (m.group(1), key, int(m.group(2)) + by),
                      text)
    move("I", rid)
    move("E", sn)
    if scene == "60":
        text = re.sub(r"\|P([1-9]\d*)", lambda m: "|P%d" % (int(m.group(1)) + ACCOUNT_ID_SHIFT), text)
    move("code_id:", ACCOUNT_ID_SHIFT)
    move("code_sn:", ACCOUNT_SN_SHIFT)
    text = re.sub(r'"jx":(\d+)', lambda m: '"jx":%d' % (int(m.group(1)) + ACCOUNT_SN_SHIFT), text)
    return " ".join(["row", scene, book, year, text])


def menu_lines():
    lines = []
    for rid, code, title, page in MENU:
        level = 1 if len(code) == 2 else 2
        parent = 0 if level == 1 else next(r for r, c, _, _ in MENU if c == code[:2])
        children = sum(1 for _, c, _, _ in MENU if len(c) == 4 and c[:2] == code) if level == 1 else 0
        lines.append("row %d 0 0 I%d|E%d|L%d|C%s|P%d|T%s|icon:|htmlname:%s|O%d|N%d"
                     % (MENU_SCENE, rid, 9900 + rid, level, code, parent, title, page, rid, children))
    return lines


def make_small_book():
    """The second book's lines and the menu's, as the demo server loads its sample book;
    make_book.BookError when the book does not add up."""
    made = vouchers()
    problems = make_book.check_book(ACCOUNTS, OPENING, made)
    if problems:
        raise make_book.BookError("\n".join(problems))
    lines = ["member %d %d %d %d-01-01 %d %d %s" % (MEMBER_ID, make_book.USER_ID, BOOK, YEAR, YEAR, WORK_MONTH,
                                                  BOOK_NAME)]
    cid, code, name = CUSTOMER
    customers = [(38, "I%d|E%d|T%s|code:%s|user_code:%s|type:1" % (cid, 5000 + cid, name, code, code))]
    lines += [shifted(line) for line in make_book.book_rows(BOOK, YEAR, ACCOUNTS, OPENING, made, archives=customers,
                                                            closed=CLOSED_MONTH)]
    lines += menu_lines()
    return "".join(line + "\n" for line in lines)


if __name__ == "__main__":
    sys.stdout.write(make_small_book())
