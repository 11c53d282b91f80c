#!/usr/bin/python3
"""A second client of the demo server for the window tests: it signs in as the demo user, enters
the sample book and posts new July vouchers with the serial it is told, as another client that
drew the same serial in the same second would. Commands (stdin, one a line):
  connect PORT           prints "connected"
  post SN KEY MEMO CENTS prints "ack " + the acknowledgement item, or "refused " + the push
  edit ID SN VERSION KEY MEMO CENTS
                         replaces stored voucher ID (serial SN, read at VERSION) by a July voucher of
                         two lines of CENTS; prints as post does
  delete ID SN KEY       deletes stored voucher ID (serial SN); prints as post does
  close YEAR MONTH       closes the month (the month-end page's call); prints "answer CODE MESSAGE"
  reopen YEAR MONTH      reopens it; prints as close does
  depreciate YEAR MONTH  makes the month's depreciation voucher with the accounts its gap list
                         proposes (the month-end page's calls); prints as close does
  newbook NAME           builds a book of one March voucher from a workbook import, as the import
                         page submits it; prints "answer CODE DATA"
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_server_test import Client, cache_server  # noqa: E402
import make_book  # noqa: E402

BOOK, YEAR, VOUCHER, USER = 1, 2024, 63, 1


def main():
    client = None
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "connect":
            client = Client(int(words[1]))
            client.reply(client.call("user\\userlogin", "token=&account=demo&password=demo"))
            client.reply(client.call("shop\\intoOnBook", "shopid=%d" % BOOK))
            print("connected", flush=True)
        elif words[0] in ("close", "reopen"):
            year, month = int(words[1]), int(words[2])
            name = "acwork/closeMonth" if words[0] == "close" else "acwork/reopenMonth"
            data = "token=&seller_id=0&shop_id=%d&user_id=%d&year=%d&month=%d&over_year=%d&over_month=%d" % (
                BOOK, USER, year, month, year, month)
            reply = json.loads(client.reply(client.call(name, data)))
            print("answer %s %s" % (reply.get("code"), reply.get("msg", "")), flush=True)
        elif words[0] == "depreciate":
            year, month = int(words[1]), int(words[2])
            data = "token=&seller_id=0&shop_id=%d&user_id=%d&year=%d&month=%d&over_year=%d&over_month=%d" % (
                BOOK, USER, year, month, year, month)
            gap = json.loads(client.reply(client.call("acwork/faGapList", data))).get("data", "").split("|")
            accounts = "&code1602=%s&expense=%s" % (gap[15], gap[16]) if len(gap) > 16 else ""
            reply = json.loads(client.reply(client.call("acwork/faDepreciate", data + accounts)))
            print("answer %s %s" % (reply.get("code"), reply.get("msg", "")), flush=True)
        elif words[0] == "newbook":
            tid = {code: 21 + n for n, (code, *_) in enumerate(make_book.ACCOUNTS)}  # the template's ids
            line = lambda code, side: "<d>I%d|T<d>报销</d>|%s:300</d>" % (tid[code], side)
            info = ("hun:%s|ham:1|hbt:202403|het:202403|haf:42|hvw:收,付|hasw:<d></d>|hia:<d></d>"
                    "|hv:<d>I1|hno:1|A2024-03-05|hfl:<d>%s%s</d></d>" % (words[1], line("660201", "hj"), line("1001", "hd")))
            reply = json.loads(client.reply(client.call("AcDocument\\postExcelData", "token=&info=" + info)))
            print("answer %s %s" % (reply.get("code"), reply.get("data", reply.get("msg", ""))), flush=True)
        elif words[0] in ("post", "edit", "delete"):
            if words[0] == "delete":
                rid, sn, key = int(words[1]), int(words[2]), int(words[3])
                text = "month:7|I%d|M7|Y2024" % rid
                option = 3
            elif words[0] == "post":
                sn, key, memo, cents = int(words[1]), int(words[2]), words[3], int(words[4])
                text = "month:7|~1|H1|I1000000001|M7|V1|Y2024|@1|$%d|>G%s|J%d|R21|>G%s|J%d|R43|Z" % (
                    cents, memo, cents, memo, cents)
                option = 1
            else:
                rid, sn, version, key, memo, cents = [int(w) for w in words[1:5]] + [words[5], int(words[6])]
                text = ("month:7|~1|A%d|H1|I%d|M7|V1|Y2024|@1|+2024-07-01|$%d|>G%s|J%d|R21|>G%s|J%d|R43|Z" %
                        (version, rid, cents, memo, cents, memo, cents))
                option = 2
            body = "%d_@_%d_@_%d_@_%d_@_0_@_%s" % (VOUCHER, sn, option, key, text)
            client.call("cash\\clientpostdata", "token=&shop_id=%d&year=%d&info=%d_@@_%s" % (
                BOOK, YEAR, cache_server.info_hash(body), body))
            while True:
                _, ref, data = client.frame()
                if ref >= 0:
                    continue
                pushed = json.loads(data)["data"]
                if pushed.startswith("(up)"):
                    print("ack " + pushed[pushed.index(")", 4) + 1:], flush=True)
                    break
                if pushed.startswith("(uperror)"):
                    print("refused " + pushed, flush=True)
                    break


if __name__ == "__main__":
    main()
