#!/usr/bin/python3
"""The demo server's month end over its real socket: the depreciation check and its voucher,
closing a month with its carry, reopening it, a carry typed by hand, and the year end; what a
close writes survives a restart and is announced to the other clients of the book."""
import collections
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_server_test import Client, DemoCase, cache_server  # noqa: E402
from calls_voucher_test import ANSWER, post  # noqa: E402

BOOK, YEAR, USER = 1, 2024, 1
SHOP_USER, CODE, OPENING, VOUCHER, OVER, GENERAL, TABLE_DATA, SUMMARY, FA_MOVE = 5, 60, 61, 63, 65, 67, 68, 70, 90
field = cache_server.get_field


def params(year, month, **more):
    text = "token=&seller_id=0&shop_id=%d&user_id=%d&month=%d&year=%d&over_year=%d&over_month=%d" % (
        BOOK, USER, month, year, year, month)
    return text + "".join("&%s=%s" % kv for kv in more.items())


class MonthEndTest(DemoCase):
    def call(self, name, data):
        return json.loads(self.client.reply(self.client.call(name, data)))

    def dump(self, scene, book=BOOK, year=YEAR):
        self.demo.send("dump %d %d %d" % (scene, book, year))
        return [r for r in json.loads(self.demo.wait("table ")[6:])["rows"] if not r["deleted"]]

    def accounts(self, year=YEAR):
        return {field(r["text"], "C"): r["id"] for r in self.dump(CODE, year=year)}

    def work_date(self):
        rows = [r for r in self.dump(SHOP_USER, 0, 0) if field(r["text"], "shop_id") == str(BOOK)]
        return field(rows[0]["text"], "date").split("_")[1:]

    def closed(self, year=YEAR):
        return sorted(int(field(r["text"], "month")) for r in self.dump(OVER, year=year) if field(r["text"], "status") == "1")

    def depreciate(self, year, month):
        acc = self.accounts(year)
        return self.call("acwork/faDepreciate", params(year, month, code1602=acc["1602"], expense=acc["660202"]))

    def card_moves(self):
        """(month, amount) of the van's depreciation records, each of a live 计提折旧 voucher."""
        vouchers = {r["id"]: r["text"] for r in self.dump(VOUCHER)}
        out = []
        for r in self.dump(FA_MOVE, year=0):
            t = r["text"]
            self.assertEqual((field(t, "ledger_id"), field(t, "mv_type")), ("1", "1"))
            self.assertIn("计提折旧", vouchers.get(int(field(t, "doc")), ""), t)
            self.assertNotIn("|H6|", vouchers[int(field(t, "doc"))], t)
            out.append((int(field(t, "month")), int(field(t, "amount"))))
        return sorted(out)

    def close(self, year, month):
        return self.call("acwork/closeMonth", params(year, month))

    def sums(self, year, month):
        """(account id) -> debit less credit over the month's live vouchers, and the carry vouchers' texts."""
        net, carries = collections.Counter(), []
        import calls_ledger
        of_sn = {r["sn"]: r["id"] for r in self.dump(CODE, year=year)}
        for r in self.dump(VOUCHER, year=year):
            v = calls_ledger.read_voucher(r["text"], of_sn)
            if v and v["month"] == month:
                for a, d, c, _m in v["lines"]:
                    net[a] += d - c
                body = cache_server.compact_part(r["text"]) or ""
                if cache_server.voucher_get(body, "Q") == "1":
                    carries.append(r)
        return net, carries

    def test_july_closes_once_its_depreciation_is_made_and_carries_its_profit(self):
        # The van is depreciated through June: July shows its gap, and stands in the way.
        gap = self.call("acwork/faGapList", params(YEAR, 7))["data"]
        self.assertIn("<d>厢式货车 7月未计提折旧</d>", gap)
        self.assertEqual(len(gap.split("|")), 19)
        refused = self.close(YEAR, 7)
        self.assertEqual((refused["code"], refused["msg"]), (601, "厢式货车 7月未计提折旧，不能结账"))
        self.assertEqual(self.closed(), [1, 2, 3, 4, 5, 6])
        # Accounts that are no depreciation accounts are refused; the right ones make the voucher.
        acc = self.accounts()
        for wrong in (dict(code1602=acc["1602"], expense=acc["6602"]), dict(code1602=acc["1001"], expense=acc["660202"])):
            self.assertEqual(self.call("acwork/faDepreciate", params(YEAR, 7, **wrong))["code"], 601, wrong)
        # A month the book has not reached is refused with the book's period, and nothing is made.
        moves = self.card_moves()
        ahead = self.depreciate(YEAR, 8)
        self.assertEqual((ahead["code"], ahead["msg"]),
                         (601, "2024年8月还没有开始，账套的工作期间是 2024年7月，不能计提折旧"))
        self.assertEqual(self.card_moves(), moves)
        made = self.depreciate(YEAR, 7)
        self.assertEqual((made["code"], made["data"]["amount"]), (200, 250000))
        self.assertEqual(self.call("acwork/faGapList", params(YEAR, 7))["data"], "")
        self.assertEqual(self.depreciate(YEAR, 7)["code"], 601)  # once a month
        # A sale of the month, then the close.
        text = "month:7|~1|H1|I1000000001|M7|V1|Y2024|@1|$100000|>G销售|J100000|R%d|>G销售|J100000|R%d|Z" % (
            acc["1122"], acc["6001"])
        sale = int(post(self.client, 88001, text).split("|I", 1)[1].split("|", 1)[0])
        self.assertEqual(self.close(YEAR, 7)["msg"], "有未完成审核的凭证（1张），不能结账")
        post(self.client, 88001, "I%d|E88001|is_verify:1|shop_id:%d|year:%d|hu:2|hh:%d|hw:" % (sale, BOOK, YEAR, USER),
             key=1, option=2)
        done = self.close(YEAR, 7)
        self.assertEqual(done["code"], 200, done)
        self.assertEqual((done["data"]["year"], done["data"]["month"], done["data"]["shop_id"]), (YEAR, 8, BOOK))
        net, carries = self.sums(YEAR, 7)
        self.assertEqual(len(carries), 1)
        self.assertEqual([c["id"] for c in carries], done["data"]["carry_ids"])
        pl = [a for code, a in acc.items() if code.startswith("6")]
        self.assertEqual({a: net[a] for a in pl if net[a]}, {})  # every profit-and-loss account back to nothing
        self.assertEqual(net[acc["4103"]], 250000 - 100000)  # the month's loss: depreciation less the sale
        self.assertEqual(self.closed(), [1, 2, 3, 4, 5, 6, 7])
        self.assertEqual(self.work_date(), ["2024", "8"])
        # The snapshot keeps July's amounts before the carry; the statements' results are kept.
        revenue = [r for r in self.dump(SUMMARY) if field(r["text"], "code_id") == str(acc["6001"])][0]["text"]
        self.assertEqual((field(revenue, "dai_7"), field(revenue, "odai_7"), field(revenue, "jie_7")),
                         ("100000", "100000", "100000"))
        # Beside the plug-in table's results of the months closed before (made with its old version),
        # the statements and the current table plug-in keep July's.
        tables = {(field(r["text"], "plus_id"), field(r["text"], "month")) for r in self.dump(TABLE_DATA)}
        self.assertEqual(tables, {("901", "7"), ("902", "7"), ("904", "7")} | {("905", str(m)) for m in range(1, 7)})
        # July is closed to vouchers now; a second close of it is refused.
        self.assertTrue(post(self.client, 88002, text.replace("销售", "迟到"), answer=ANSWER).startswith("(uperror)"))
        self.assertEqual(self.close(YEAR, 7)["code"], 601)
        # All of it outlives a restart.
        self.stop()
        self.start()
        self.assertEqual(self.closed(), [1, 2, 3, 4, 5, 6, 7])
        self.assertEqual(self.work_date(), ["2024", "8"])
        self.assertEqual(len(self.sums(YEAR, 7)[1]), 1)

    def test_the_gap_list_says_whether_the_book_has_a_fixed_asset_at_all(self):
        # The sample book's van, owed or depreciated; the second book has no card, and its empty
        # list must not read as "depreciated".
        for book, month, cards in ((BOOK, 7, 1), (BOOK, 6, 1), (2, 3, 0)):
            with self.subTest(book=book, month=month):
                answer = self.call("acwork/faGapList", params(YEAR, month).replace("shop_id=%d" % BOOK, "shop_id=%d" % book))
                self.assertEqual((answer["code"], answer["fa_cards"]), (200, cards), answer)
                if not cards:
                    self.assertEqual(answer["data"], "")

    def test_the_card_records_each_depreciation_while_its_voucher_lives(self):
        # The card counts each month's depreciation on from the 30,000.00 it was made with: its
        # record goes with its voucher when that is voided, and comes back with the next one.
        self.assertEqual(self.card_moves(), [(m, 250000) for m in range(1, 7)])
        # A month the book has not reached is refused with the book's period, and nothing is made.
        moves = self.card_moves()
        ahead = self.depreciate(YEAR, 8)
        self.assertEqual((ahead["code"], ahead["msg"]),
                         (601, "2024年8月还没有开始，账套的工作期间是 2024年7月，不能计提折旧"))
        self.assertEqual(self.card_moves(), moves)
        made = self.depreciate(YEAR, 7)
        self.assertEqual(self.card_moves(), [(m, 250000) for m in range(1, 8)])
        self.assertEqual(self.call("acdocument/voidOneDocument", params(YEAR, 7, id=made["data"]["id"]))["code"], 200)
        self.assertEqual(self.card_moves(), [(m, 250000) for m in range(1, 7)])
        self.assertIn("7月未计提折旧", self.call("acwork/faGapList", params(YEAR, 7))["data"])
        self.assertEqual(self.depreciate(YEAR, 7)["code"], 200)
        self.assertEqual(self.card_moves(), [(m, 250000) for m in range(1, 8)])
        self.stop()
        self.start()
        self.assertEqual(self.card_moves(), [(m, 250000) for m in range(1, 8)])

    def test_an_unfinished_voucher_stands_in_the_way_and_nothing_is_written(self):
        self.depreciate(YEAR, 7)
        acc = self.accounts()
        post(self.client, 88003, "month:7|~1|H1|I1000000002|M7|V1|Y2024|@1|$500|>G待审|J500|R%d|>G待审|J500|R%d|Z"
             % (acc["6602"] + 1, acc["1001"]))
        before = self.dump(VOUCHER)
        refused = self.close(YEAR, 7)
        self.assertEqual((refused["code"], refused["msg"]), (601, "有未完成审核的凭证（1张），不能结账"))
        self.assertEqual(self.dump(VOUCHER), before)
        self.assertEqual(self.closed(), [1, 2, 3, 4, 5, 6])
        self.assertEqual(self.work_date(), ["2024", "7"])
        # Only the work period can be closed.
        self.assertEqual(self.close(YEAR, 8)["code"], 601)

    def test_a_close_whose_server_died_before_answering_is_read_back_as_done(self):
        self.depreciate(YEAR, 7)
        self.demo.send("dieafter acwork/closeMonth")
        self.demo.wait("dieafter ")
        ref = self.client.call("acwork/closeMonth", params(YEAR, 7))
        self.demo.wait("died before answering")
        with self.assertRaises((EOFError, OSError)):
            self.client.reply(ref)
        self.stop()
        self.start()

        def state(month):
            d = self.call("acwork/periodState", params(YEAR, month))["data"]
            return d["closed"], d["carries"], (d["year"], d["month"]), (d["closed_year"], d["closed_month"])

        self.assertEqual(state(7), (1, 1, (YEAR, 8), (YEAR, 7)))
        self.assertEqual(state(8), (0, 0, (YEAR, 8), (YEAR, 8)))
        self.assertEqual(len(self.sums(YEAR, 7)[1]), 1)  # closed once: one carry
        self.assertEqual(self.call("acwork/reopenMonth", params(YEAR, 7))["code"], 200)
        self.assertEqual(state(7), (0, 0, (YEAR, 7), (YEAR, 7)))

    def test_a_close_answered_just_before_the_server_died_is_on_disk_and_nothing_after_it_is_served(self):
        self.depreciate(YEAR, 7)
        self.demo.send("dieanswered acwork/closeMonth")
        self.demo.wait("dieanswered ")
        ref = self.client.call("acwork/closeMonth", params(YEAR, 7))
        done = json.loads(self.client.reply(ref))
        self.assertEqual((done["code"], done["data"]["year"], done["data"]["month"]), (200, YEAR, 8))
        later = self.client.call("acwork/faGapList", params(YEAR, 8))
        self.demo.wait("died after answering")
        with self.assertRaises((EOFError, OSError)):
            self.client.reply(later)
        self.stop()
        self.start()
        self.assertEqual(self.closed(), [1, 2, 3, 4, 5, 6, 7])
        self.assertEqual(self.work_date(), ["2024", "8"])

    def test_reopening_takes_the_carry_back_and_only_of_the_last_closed_month(self):
        self.depreciate(YEAR, 7)
        carry = self.close(YEAR, 7)["data"]["carry_ids"]
        self.assertEqual(self.call("acwork/reopenMonth", params(YEAR, 6))["code"], 601)
        done = self.call("acwork/reopenMonth", params(YEAR, 7))
        self.assertEqual((done["code"], done["data"]["year"], done["data"]["month"]), (200, YEAR, 7))
        self.assertEqual(self.closed(), [1, 2, 3, 4, 5, 6])
        self.assertEqual(self.work_date(), ["2024", "7"])
        self.assertFalse([r for r in self.dump(VOUCHER) if r["id"] in carry])
        self.assertFalse([r for r in self.dump(TABLE_DATA) if field(r["text"], "month") == "7"])
        self.assertFalse([r for r in self.dump(SUMMARY) if "_7:" in r["text"]])
        # The month closes again with a new carry.
        self.assertEqual(self.close(YEAR, 7)["code"], 200)
        self.assertEqual(self.closed(), [1, 2, 3, 4, 5, 6, 7])

    def test_a_carry_typed_by_hand_is_kept_as_a_carry_over_voucher(self):
        acc = self.accounts()
        carry = "month:7|~1|H1|I1000000003|M7|V1|Y2024|@1|$20000|>G结转损益|J5000|R%d|>G结转损益|J15000|R%d" \
                "|>G结转损益|J20000|R%d|Z" % (acc["6603"], acc["4103"], acc["6001"])
        ack = post(self.client, 88004, carry)
        self.assertIn("|Q1|", "|" + ack.split(")", 2)[2] + "|")
        other = "month:7|~1|H1|I1000000004|M7|V1|Y2024|@1|$500|>G费用|J500|R%d|>G费用|J500|R%d|Z" % (
            acc["6603"], acc["1001"])
        ack = post(self.client, 88005, other)
        self.assertNotIn("|Q1|", "|" + ack.split(")", 2)[2] + "|")
        # A carry-over voucher is not voided; an ordinary one is.
        ids = {cache_server.voucher_get(cache_server.compact_part(r["text"]), "$"): r["id"] for r in self.dump(VOUCHER)
               if "|M7|" in r["text"]}
        void = "token=x&shop_id=%d&year=%d&id=%d"
        refused = self.call("acdocument/voidOneDocument", void % (BOOK, YEAR, ids["20000"]))
        self.assertEqual((refused["code"], refused["msg"]), (500, "结转损益凭证是系统凭证，不能作废"))
        self.assertEqual(self.call("acdocument/voidOneDocument", void % (BOOK, YEAR, ids["500"]))["code"], 200)

    def test_a_close_is_announced_to_the_other_clients_of_the_book(self):
        other = Client(self.demo.port)
        try:
            other.reply(other.call("shop\\intoOnBook", "token=x&shopid=%d&year=%d" % (BOOK, YEAR)))
            self.depreciate(YEAR, 7)
            self.close(YEAR, 7)
            other.push("(dirty)(%d|%d|%d|" % (BOOK, YEAR, OVER))
        finally:
            other.close()

    def test_the_year_end_carries_the_profit_to_retained_earnings_and_opens_the_next_year(self):
        for month in range(7, 13):
            self.assertEqual(self.depreciate(YEAR, month)["code"], 200, month)
            done = self.close(YEAR, month)
            self.assertEqual(done["code"], 200, (month, done))
        self.assertEqual((done["data"]["year"], done["data"]["month"]), (YEAR + 1, 1))
        self.assertEqual(self.work_date(), ["2025", "1"])
        acc = self.accounts()
        net, carries = self.sums(YEAR, 12)
        self.assertEqual(len(carries), 2)
        # 本年利润 ends the year at nothing; the next year opens on the closing balances.
        import make_book
        opening = collections.Counter()
        for r in self.dump(OPENING, year=YEAR):
            opening[int(field(r["text"], "code_id"))] += int(field(r["text"], "d2") or 0) - int(field(r["text"], "d3") or 0)
        for m in range(1, 13):
            opening.update(self.sums(YEAR, m)[0])
        self.assertEqual(opening[acc["4103"]], 0)
        self.assertFalse([code for code, a in acc.items() if code.startswith("6") and opening[a]])
        nxt = collections.Counter()
        for r in self.dump(OPENING, year=YEAR + 1):
            nxt[int(field(r["text"], "code_id"))] += int(field(r["text"], "d2") or 0) - int(field(r["text"], "d3") or 0)
        self.assertEqual({a: v for a, v in opening.items() if v}, {a: v for a, v in nxt.items() if v})
        self.assertEqual(sum(nxt.values()), 0)
        self.assertEqual(self.accounts(YEAR + 1), acc)
        self.assertEqual(len(make_book.ACCOUNTS), len(acc))
        # The new year's statements and ledgers start from its opening at once, with no restart:
        # the snapshot's month 0 of each leaf is its opening, and so is its general ledger's.
        pair = lambda text, d, c: (int(field(text, d) or 0), int(field(text, c) or 0))
        own = {int(field(r["text"], "code_id")): pair(r["text"], "d2", "d3") for r in self.dump(OPENING, year=YEAR + 1)}
        snapshot = {int(field(r["text"], "code_id")): pair(r["text"], "jie_0", "dai_0")
                    for r in self.dump(SUMMARY, year=YEAR + 1)}
        general = {int(field(r["text"], "ac_code_id")): pair(r["text"], "jie", "dai")
                   for r in self.dump(GENERAL, year=YEAR + 1) if field(r["text"], "month") == "0"}
        self.assertTrue(own)
        self.assertEqual(snapshot, own)
        self.assertEqual({a: general[a] for a in own}, own)
        # The old year's December can no longer be closed again.
        self.assertEqual(self.close(YEAR, 12)["code"], 601)
        year_table = {(field(r["text"], "plus_id"), field(r["text"], "month")) for r in self.dump(TABLE_DATA)}
        self.assertIn(("902", "32"), year_table)

    def close_the_year(self):
        for month in range(7, 13):
            self.depreciate(YEAR, month)
            self.assertEqual(self.close(YEAR, month)["code"], 200, month)

    def post_row(self, scene, year, sn, text, key=0):
        body = "%d_@_%d_@_1_@_%d_@_0_@_%s" % (scene, sn, key, text)
        self.client.call("cash\\clientpostdata", "token=x&shop_id=%d&year=%d&info=%d_@@_%s" % (
            BOOK, year, cache_server.info_hash(body), body))
        return self.client.push("(up)")

    def test_december_is_reopened_from_the_next_year_while_nothing_was_done_in_it(self):
        self.close_the_year()
        chart = self.accounts(YEAR + 1)
        other = Client(self.demo.port)
        try:
            other.reply(other.call("shop\\intoOnBook", "token=x&shopid=%d&year=%d" % (BOOK, YEAR + 1)))
            done = self.call("acwork/reopenMonth", params(YEAR, 12))
            self.assertEqual((done["code"], done["data"]["year"], done["data"]["month"]), (200, YEAR, 12), done)
            # The other clients of the book hear that the new year's chart went and December opened.
            other.push("(dirty)(%d|%d|%d|" % (BOOK, YEAR + 1, CODE))
            other.push("(dirty)(%d|%d|%d|" % (BOOK, YEAR, OVER))
        finally:
            other.close()
        for restarted in (False, True):
            with self.subTest(restarted=restarted):
                if restarted:
                    self.stop()
                    self.start()
                self.assertEqual(self.closed(), list(range(1, 12)))
                self.assertEqual(self.work_date(), ["2024", "12"])
                self.assertEqual(self.sums(YEAR, 12)[1], [])  # both carries of December went
                for scene in (CODE, OPENING, VOUCHER, GENERAL, SUMMARY):
                    self.assertEqual(self.dump(scene, year=YEAR + 1), [], scene)
                periods = {field(r["text"], "month") for r in self.dump(TABLE_DATA)}
                self.assertFalse(periods & {"12", "24", "32"}, periods)
        # December closes again and opens the next year as before.
        done = self.close(YEAR, 12)
        self.assertEqual((done["code"], done["data"]["year"], done["data"]["month"]), (200, YEAR + 1, 1), done)
        self.assertEqual(self.accounts(YEAR + 1), chart)
        self.assertEqual(self.work_date(), ["2025", "1"])

    def test_december_stays_closed_once_something_was_done_in_the_next_year(self):
        self.close_the_year()
        acc = self.accounts(YEAR + 1)
        opening = sorted(self.dump(OPENING, year=YEAR + 1), key=lambda r: r["id"])
        voucher = "month:1|~1|H2|I1000000009|M1|V1|Y2025|@1|$800|>G备用金|J800|R%d|>G备用金|J800|R%d|Z" % (
            acc["1122"], acc["1001"])
        edited = opening[0]["text"].replace("|d2:", "|d2:1").replace("|d3:", "|d3:1")
        cases = [
            ("voucher", VOUCHER, 88101, voucher,
             "2025年已有凭证（1张），不能反结账 2024年12月；请先删除2025年的凭证"),
            ("opening", OPENING, opening[0]["sn"], edited,
             "2025年的科目、凭证字或期初余额已经改动，不能反结账 2024年12月"),
        ]
        for name, scene, sn, text, why in cases:
            with self.subTest(name):
                self.post_row(scene, YEAR + 1, sn, text)
                tables = {s: self.dump(s, year=y) for s, y in ((CODE, YEAR + 1), (OPENING, YEAR + 1),
                                                               (VOUCHER, YEAR + 1), (VOUCHER, YEAR), (OVER, YEAR))}
                refused = self.call("acwork/reopenMonth", params(YEAR, 12))
                self.assertEqual((refused["code"], refused["msg"]), (601, why))
                self.assertEqual({s: self.dump(s, year=y) for s, y in ((CODE, YEAR + 1), (OPENING, YEAR + 1),
                                                                       (VOUCHER, YEAR + 1), (VOUCHER, YEAR),
                                                                       (OVER, YEAR))}, tables)
                self.assertEqual(self.work_date(), ["2025", "1"])
                if scene == VOUCHER:  # taken away again, so that the opening is what stands in the way next
                    row = [r for r in self.dump(VOUCHER, year=YEAR + 1)][0]
                    body = "%d_@_%d_@_3_@_1_@_0_@_%s" % (VOUCHER, sn, row["text"])
                    self.client.call("cash\\clientpostdata", "token=x&shop_id=%d&year=%d&info=%d_@@_%s" % (
                        BOOK, YEAR + 1, cache_server.info_hash(body), body))
                    self.client.push("(up)")
                    self.assertEqual(self.dump(VOUCHER, year=YEAR + 1), [])


if __name__ == "__main__":
    unittest.main()
