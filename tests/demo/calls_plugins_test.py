#!/usr/bin/python3
"""The demo's table report plug-ins: their table files, the download by id, and the results
stored for the closed months, checked against the independent table-file reader and the
sample book's own vouchers."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "demo"))
import cache_server  # noqa: E402
import calls_plugins  # noqa: E402
import calls_report  # noqa: E402
import make_book  # noqa: E402
import wqf_write  # noqa: E402

BOOK, YEAR = make_book.BOOK, make_book.YEAR
READER = os.path.join(ROOT, "tests", "peer", "wqf_file.py")


def sample_server():
    s = cache_server.CacheServer([])
    for line in make_book.make_book(2024).splitlines():
        cmd, _, rest = line.partition(" ")
        assert s.cache_command(cmd, rest), line
    calls_report.add_report_rows(s)
    calls_plugins.add_plugins(s)
    return s


def read_table(data):
    """The file as the independent reader sees it (it fails on any break of the layout)."""
    import json
    with tempfile.NamedTemporaryFile(suffix=".wqf") as f:
        f.write(data)
        f.flush()
        out = subprocess.run([sys.executable, READER, "check", f.name], capture_output=True, text=True)
    if out.returncode != 0:
        raise AssertionError("table file refused: " + out.stderr)
    return json.loads(out.stdout)


def voucher_sums(s, code, month):
    """Debit and credit in hundredths of the accounts under a code in one month, read from the
    stored vouchers' lines (not from the closed months' snapshot the plug-ins use)."""
    accounts = {r["id"]: cache_server.get_field(r["text"], "C") for r in s.table(60, BOOK, YEAR).values()}
    id_of_sn = {r["sn"]: r["id"] for r in s.table(60, BOOK, YEAR).values()}
    import calls_ledger
    debit = credit = 0
    for r in s.table(63, BOOK, YEAR).values():
        if r["deleted"] or cache_server.to_int(cache_server.get_field(r["text"], "month")) != month:
            continue
        voucher = calls_ledger.read_voucher(r["text"], id_of_sn)
        for rid, d, c, _memo in voucher["lines"] if voucher else []:
            if accounts.get(rid, "").startswith(code):
                debit, credit = debit + d, credit + c
    return debit, credit


class TableFileTest(unittest.TestCase):
    def test_each_version_is_a_sealed_plug_in_table_with_its_accounts_and_calls(self):
        for pid, version in calls_plugins.VERSIONS.items():
            data = calls_plugins.table_bytes(pid)
            table = read_table(data)
            self.assertEqual(table["file_type"], 1)
            sheet = table["sheets"][0]
            self.assertEqual(sheet["rows"], len(version["accounts"]) + 1)
            cells = {(c["row"], c["col"]): c for c in sheet["cells"]}
            for r, (code, _title) in enumerate(version["accounts"], 2):
                self.assertTrue(cells[(r, 1)]["value"].startswith(code))
                self.assertEqual(cells[(r, 2)]["value"], "$借方发生额(%s)" % code)
                self.assertEqual(cells[(r, 2)]["datatype"], wqf_write.DT_MONEY)
            # The same content gives the same file, so the signature a client keeps stays valid.
            self.assertEqual(data, calls_plugins.table_bytes(pid))

    def test_the_plug_in_row_names_the_files_signature_and_every_call_of_its_cells(self):
        s = sample_server()
        for pid in calls_plugins.VERSIONS:
            text = s.table(7, 0, 0)[pid]["text"]
            self.assertEqual(cache_server.get_field(text, "sign"), wqf_write.signature(s.plus_files[pid]))
            listed = [item.split(":", 1)[1] for item in
                      cache_server.get_field(text, "fun_info").split(calls_report.CELL_SEP)]
            cells = read_table(s.plus_files[pid])["sheets"][0]["cells"]
            in_cells = [call for c in cells if "$" in c["value"] for call in c["value"].split("-")]
            self.assertEqual(sorted(listed), sorted(in_cells))


class DownloadTest(unittest.TestCase):
    def test_the_pieces_announced_and_sent_make_up_the_file(self):
        data = bytes(range(256)) * 400  # 102400 bytes: three pieces, the last one short
        messages = list(calls_plugins.byid_messages(905, 1, data))
        kind, pid, isplus = struct.unpack_from("<xxxxBiB", messages[0])
        count = struct.unpack_from("<i", messages[0], 10)[0]
        self.assertEqual((kind, pid, isplus, count), (2, 905, 1, 3))
        joined = b""
        for n, m in enumerate(messages[1:]):
            kind, index, length = m[4], *struct.unpack_from("<ii", m, 10)
            self.assertEqual((kind, index, length), (3, n, len(m) - 18))
            self.assertLessEqual(length, calls_plugins.PIECE)
            joined += m[18:]
        self.assertEqual(joined, data)

    def test_an_unknown_id_is_answered_with_an_error_text(self):
        m = calls_plugins.error_message(77, 1, "服务器上没有这个插件文件")
        self.assertEqual(m[4], 1)
        locator = struct.unpack_from("<q", m, 10)[0]
        self.assertEqual(locator >> 32, 18)
        self.assertEqual(len(m), 18 + (locator & 0xFFFFFFFF))


class StoredResultsTest(unittest.TestCase):
    def test_every_closed_month_keeps_the_old_versions_results_as_the_book_has_them(self):
        s = sample_server()
        rows = s.table(68, BOOK, YEAR)
        self.assertEqual(sorted(cache_server.to_int(cache_server.get_field(r["text"], "month")) for r in rows.values()),
                         list(range(1, make_book.CLOSED_MONTH + 1)))
        calls = calls_plugins.function_list(calls_plugins.OLD_ACCOUNTS)
        for r in rows.values():
            text = r["text"]
            month = cache_server.to_int(cache_server.get_field(text, "month"))
            self.assertEqual(cache_server.get_field(text, "plus_id"), str(calls_plugins.OLD_ID))
            values = dict(item.split(":", 1) for item in
                          text.split("|data:", 1)[1].split(calls_report.CELL_SEP))
            for code, _ in calls_plugins.OLD_ACCOUNTS:
                debit, credit = voucher_sums(s, code, month)
                self.assertEqual(int(values[str(calls.index("$借方发生额(%s)" % code) + 1)]), debit, (code, month))
                self.assertEqual(int(values[str(calls.index("$贷方发生额(%s)" % code) + 1)]), credit, (code, month))

    def test_a_month_closed_later_keeps_the_current_versions_results_until_it_is_reopened(self):
        s = sample_server()
        calls_plugins.month_closed(s, BOOK, YEAR, 6)  # June closed again after a reopen
        row = [r for r in s.table(68, BOOK, YEAR).values()
               if not r["deleted"] and cache_server.get_field(r["text"], "month") == "6"]
        self.assertEqual(sorted(cache_server.get_field(r["text"], "plus_id") for r in row), ["904", "905"])
        current = [r for r in row if cache_server.get_field(r["text"], "plus_id") == "904"][0]["text"]
        values = dict(item.split(":", 1) for item in current.split("|data:", 1)[1].split(calls_report.CELL_SEP))
        calls = calls_plugins.function_list(calls_plugins.VERSIONS[calls_plugins.CURRENT_ID]["accounts"])
        self.assertEqual(int(values[str(calls.index("$借方发生额(2221)") + 1)]), voucher_sums(s, "2221", 6)[0])
        calls_plugins.month_reopened(s, BOOK, YEAR, 6)
        self.assertFalse([r for r in s.table(68, BOOK, YEAR).values()
                          if not r["deleted"] and cache_server.get_field(r["text"], "month") == "6"])

    def test_the_rows_stay_put_when_the_book_is_loaded_again(self):
        s = sample_server()
        keys = {rid: r["key"] for rid, r in s.table(68, BOOK, YEAR).items()}
        calls_plugins.add_plugins(s)
        self.assertEqual(keys, {rid: r["key"] for rid, r in s.table(68, BOOK, YEAR).items()})


if __name__ == "__main__":
    unittest.main()
