"""A report's functions evaluated for a closed period over the closed months' account snapshot,
the way the client evaluates them over its cache for the open month: so a report made after a
month was closed shows, for that month, the numbers it would have shown had it been there then.

The period is read as the client reads its work month: the period's last month stands for the
work month, only the months up to it count, and the amount functions of a quarter, half year or
year cover the period's months. Amounts are hundredths in decimal, as the client's own are.

A call the demo cannot answer as the client would (cash flow, list tables, functions it does not
know) makes the whole period unanswerable: no result is better than a wrong number.
"""
import calendar
import re

FUNCTIONS = {
    "工作年度": 1001, "工作月份": 1002, "工作月份天数": 1003, "公司全名称": 1004, "期间字样": 1005, "报表类型字样": 1006,
    "纳税人识别号": 1007, "税款所属期起": 1008, "税款所属期止": 1009,
    "借方发生额": 2011, "贷方发生额": 2012, "净发生额": 2013, "累计借方发生额": 2014, "累计贷方发生额": 2015,
    "累计净发生额": 2016, "科目借方余额": 2017, "科目贷方余额": 2018, "科目余额": 2019, "期初借方余额": 2021,
    "期初贷方余额": 2022, "期初余额": 2023, "年初借方余额": 2024, "年初贷方余额": 2025, "年初余额": 2026,
    "本期末级科目余额取借方": 2027, "本期末级科目余额取贷方": 2028, "期初末级科目余额取借方": 2029,
    "期初末级科目余额取贷方": 2030, "年初末级科目余额取借方": 2031, "年初末级科目余额取贷方": 2032,
    "现金流量": 4001, "现金流量年累计": 4002, "凭证对方分录合计": 101,
    "列表": 201, "列表取数": 202, "树列表取数": 205, "列表列值": 203, "列表合计": 204,
}
PREFIXES = "$&＄＆"
# Period id -> (first month, last month, period word, report kind word).
PERIODS = {m: (m, m, "本月", "月报") for m in range(1, 13)}
PERIODS.update({20 + q: (3 * q - 2, 3 * q, "本期", "季报") for q in range(1, 5)})
PERIODS.update({31: (1, 6, "本期", "半年报"), 32: (1, 12, "本年", "年报")})

DEBIT_SIDE = {2017, 2021, 2024, 2027, 2029, 2031}
CREDIT_SIDE = {2018, 2022, 2025, 2028, 2030, 2032}
SIGNED = {2013, 2016, 2019, 2023, 2026}
RANGED = {2011, 2012, 2013}  # amount functions a longer period gives its months
# Text functions the client fills itself: the company name from its own storage, the
# taxpayer id always empty.
LEFT_TO_CLIENT = {1004}
DIGITS = re.compile(r"[0-9]+")


class Unanswerable(Exception):
    pass


def function_id(call):
    """The id of the function a call names; -1 for none."""
    text = call[1:] if call[:1] in PREFIXES else call
    cut = text.find("(")
    if cut < 0:
        cut = text.find("（")
    name = (text if cut < 0 else text[:cut]).strip()
    return FUNCTIONS.get(name, -1)


def closing(text, start):
    """The index of the parenthesis closing the one at start, either width counted; -1 if none."""
    depth = 0
    for i in range(start, len(text)):
        if text[i] in "(（":
            depth += 1
        elif text[i] in ")）":
            depth -= 1
            if depth == 0:
                return i
    return -1


def normalise(call):
    """The call with ASCII parentheses around its arguments, as the client scans it."""
    call = call.strip()
    opens = [i for i in (call.find("("), call.find("（")) if i >= 0]
    if not opens:
        return call
    start = min(opens)
    end = closing(call, start)
    if end < 0:
        return call
    return call[:start] + "(" + call[start + 1:end] + ")" + call[end + 1:]


def arguments(call):
    start = call.find("(")
    end = closing(call, start) if start >= 0 else -1
    if start < 0 or end < 0:
        return []
    inner = call[start + 1:end].strip()
    return inner.split(",") if inner else []


def with_range(call, first, last):
    """An amount call over the months first..last instead of its own month."""
    name = call[1:call.find("(")]
    args = arguments(call)
    if not args:
        return call
    return "$%s(%s)" % (name, ",".join([args[0], "%d-%d" % (first, last)] + args[2:]))


def expand_codes(text):
    """Account tokens: pieces parted by "｜"; "1001-1012" stands for every code between."""
    out = []
    for piece in re.split("[|｜]", text):
        piece = piece.strip()
        if not piece:
            continue
        if "-" not in piece:
            out.append(piece)
            continue
        left, _, right = piece.partition("-")
        left, right = left.strip(), right.strip()
        k = 0
        while k < min(len(left), len(right)) and left[k] == right[k]:
            k += 1
        x, y = left[k:], right[k:]
        if len(left) == len(right) and left and DIGITS.fullmatch(x) and DIGITS.fullmatch(y):
            lo, hi = sorted((int(x), int(y)))
            out += [left[:k] + str(n).zfill(len(x)) for n in range(lo, hi + 1)]
        else:
            out.append(left)
    return out


def month_range(text):
    """(first, last) of "m" or "m-n" with months 1 to 12; None when it is neither."""
    parts = [p.strip() for p in text.split("-")]
    if len(parts) > 2 or not all(DIGITS.fullmatch(p) and 1 <= int(p) <= 12 for p in parts):
        return None
    months = [int(p) for p in parts]
    return min(months), max(months)


class Ledger:
    """A book year's leaf accounts and their amounts per month (0 the opening): debit and credit,
    and the same before the month's carry of profit and loss."""

    def __init__(self, accounts, summary_rows, last_month):
        # accounts: (id, code, title, direction, is_leaf) in the chart's order.
        self.leaves = [a for a in accounts if a[4] and a[0] > 0]
        self.by_prefix = {}
        for leaf in self.leaves:
            code = leaf[1]
            if not code:
                continue
            keys = [code]
            for j in range(1, len(code)):
                if not code[j - 1].isascii() or not code[j - 1].isdigit():
                    break
                keys.append(code[:j])
            for key in dict.fromkeys(keys):
                self.by_prefix.setdefault(key, []).append(leaf)
        self.amounts = {}  # (id, month) -> [jie, dai, ojie, odai]
        for text in summary_rows:
            pieces = text.split("|")
            rid = next((int(p[8:]) for p in pieces if p.startswith("code_id:")), 0)
            for p in pieces:
                key, _, value = p.partition(":")
                side, _, m = key.rpartition("_")
                if side in ("jie", "dai", "ojie", "odai") and m.isdigit() and int(m) <= last_month:
                    cell = self.amounts.setdefault((rid, int(m)), [0, 0, 0, 0])
                    cell[("jie", "dai", "ojie", "odai").index(side)] += int(value)

    def matching(self, token):
        if token[:1].isascii() and token[:1].isdigit():
            return self.by_prefix.get(token, [])
        return [leaf for leaf in self.leaves if leaf[1][:1] in ("4", "5") and leaf[2] and
                (leaf[2] == token or token in leaf[2] or leaf[2] in token)]

    def month(self, rid, m):
        return self.amounts.get((rid, m), (0, 0, 0, 0))


def balance_value(ledger, call, fid, work):
    args = arguments(call)
    if not args:
        return 0
    tokens = expand_codes(args[0])
    p = args[1] if len(args) > 1 and args[1].strip() else None
    if fid in (2011, 2012, 2013):
        window = (work, work) if p is None else month_range(p)
    elif fid in (2014, 2015, 2016):
        window = (1, work) if p is None else month_range(p)
    elif fid in (2017, 2018, 2019, 2027, 2028):
        r = month_range(p) if p is not None else None
        window = (0, r[1] if r else work)
    elif fid in (2021, 2022, 2023, 2029, 2030):
        n = int(p.strip()) if p is not None and DIGITS.fullmatch(p.strip()) and 1 <= int(p.strip()) <= 12 else work
        window = (0, n - 1)
    elif fid in (2024, 2025, 2026, 2031, 2032):
        window = (0, 0)
    else:
        window = None
    if window is None or not (0 <= window[0] <= 12 and 0 <= window[1] <= 12):
        return 0
    m1, m2 = window
    total, seen, direction = 0, set(), None
    for token in tokens:
        for rid, _code, _title, fx, _leaf in ledger.matching(token):
            if rid in seen:
                continue
            seen.add(rid)
            if direction is None:
                direction = fx
            if fid in DEBIT_SIDE or fid in CREDIT_SIDE:
                d = sum(ledger.month(rid, m)[0] for m in range(m1, m2 + 1))
                c = sum(ledger.month(rid, m)[1] for m in range(m1, m2 + 1))
                total += max(d - c, 0) if fid in DEBIT_SIDE else max(c - d, 0)
                continue
            for m in range(m1, m2 + 1):
                jie, dai, ojie, odai = ledger.month(rid, m)
                if 2011 <= fid <= 2016 and (ojie or odai):
                    jie, dai = ojie, odai  # the amounts before the month's carry
                if fid in (2011, 2014):
                    total += jie
                elif fid in (2012, 2015):
                    total += dai
                else:
                    total += jie - dai if direction == 1 else dai - jie
    return total


def text_value(fid, year, period):
    first, last, word, kind = PERIODS[period]
    if fid == 1001:
        return str(year)
    if fid == 1002:
        return str(last)
    if year < 2000 and fid in (1003, 1008, 1009):
        return ""
    if fid == 1003:
        return str(calendar.monthrange(year, last)[1])
    if fid == 1005:
        return word
    if fid == 1006:
        return kind
    if fid == 1008:
        return "%04d-%02d-01" % (year, first)
    if fid == 1009:
        return "%04d-%02d-%02d" % (year, last, calendar.monthrange(year, last)[1])
    return ""  # 1007: no taxpayer id is kept


def value(ledger, call, year, period):
    """One call's value for the period; raises Unanswerable for a call the demo cannot answer."""
    call = normalise(call)
    fid = function_id(call)
    if call[:1] not in PREFIXES or "(" not in call or fid < 0:
        raise Unanswerable(call)
    first, last, _word, _kind = PERIODS[period]
    if 1001 <= fid <= 1009:
        return text_value(fid, year, period)
    if not 2011 <= fid <= 2032:
        raise Unanswerable(call)
    if fid in RANGED and not first == last == period:
        call = with_range(call, first, last)
    return str(balance_value(ledger, call, fid, last))


def period_data(ledger, functions, year, period):
    """The stored results of a report for a period: "n:value" items in the function list's
    numbering, U+E796 between them; None when a call cannot be answered."""
    items = []
    try:
        for n, call in functions:
            if call.startswith("[listfunction]") or "$列表(" in call:
                raise Unanswerable(call)
            if function_id(normalise(call)) in LEFT_TO_CLIENT:
                continue
            items.append("%d:%s" % (n, value(ledger, call, year, period)))
    except Unanswerable:
        return None
    return "\ue796".join(items)
