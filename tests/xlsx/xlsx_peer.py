#!/usr/bin/env python3
"""The openpyxl side of the workbook interoperability tests.

  plain   CSV OUT     the CSV's cells as a workbook (numbers as numbers, the rest as text)
  styled  CSV OUT     the same below a merged, styled title row, with a frozen pane,
                      column widths and row heights
  formulas OUT        formulas without cached values
  sheets  OUT         the sheets described by a JSON array on standard input, each
                      {"name": …, "rows": [[cell, …], …], "merges": ["C1:D1", …],
                       "cells": {"XFD1": cell, …}}; a cell is a string (text), a number or
                      null (no cell)
  damage  IN ENTRY OUT  IN with one byte of ENTRY's stored data flipped (the middle one)
  listbook OUT ROWS [opening]  a voucher list of ROWS entry lines and 10 columns (write-only
                      mode); with "opening", followed by a balanced "期初余额" sheet
  readall IN          every value of every sheet in read-only mode; prints the count
  mutants IN DIR COUNT SEED  COUNT packages DIR/m<k>.xlsx whose sheet and shared-string parts
                      have a few bytes flipped or are cut short, each part with a valid checksum
  styledsheets OUT   named sheets from JSON on standard input: {"sheets": [{"name", "cells":
                      [{"ref", "value", "font": {name, size, bold, italic, color}, "fill",
                      "border": a side style on all four sides, "number_format"}],
                      "merges": ["A1:B2"], "freeze": "B2", "covered": [{"ref", "value"}]}]};
                      numbers stay numbers; "covered" cells are stored under the merged
                      areas after merging, as some programs write them; saved as openpyxl
                      saves it (no apply flags in the cell formats, no formula results)
  dump    IN          every cell value (cached values for formulas) and merged range,
                      one per line: "cell", sheet, row, column, kind, value / "merge", sheet, range
  borders IN          every drawn border side of the first sheet, one per line:
                      row, column, side, style
"""
import csv
import json
import random
import re
import sys
import zipfile

import openpyxl
from openpyxl.cell.cell import Cell
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side

NUMBER = re.compile(r'^-?(0|[1-9][0-9]*)(\.[0-9]+)?$')


def cell_value(text):
    if text == '':
        return None
    if NUMBER.match(text):
        return float(text) if '.' in text else int(text)
    return text


def fill_rows(ws, csv_path, first_row):
    with open(csv_path, newline='', encoding='utf-8') as f:
        for r, row in enumerate(csv.reader(f)):
            for c, text in enumerate(row):
                value = cell_value(text)
                if value is not None:
                    ws.cell(row=first_row + r, column=c + 1).value = value


def plain(csv_path, out):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = '账簿'
    fill_rows(ws, csv_path, 1)
    wb.save(out)


def styled(csv_path, out):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = '凭证 导出'
    title = ws.cell(row=1, column=1, value='青禾簿 凭证导出')
    title.font = Font(name='Arial', size=14, bold=True, color='FFFF0000')
    title.fill = PatternFill('solid', fgColor='FFFFFF00')
    title.border = Border(bottom=Side(style='thin', color='FF0000FF'))
    title.alignment = Alignment(horizontal='center', vertical='center')
    ws.merge_cells('A1:G1')
    fill_rows(ws, csv_path, 2)
    ws.freeze_panes = 'B3'
    ws.column_dimensions['A'].width = 12.5
    ws.column_dimensions['C'].width = 30
    ws.row_dimensions[1].height = 28.5
    ws.row_dimensions[4].height = 20
    wb.save(out)


def formulas(out):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'F'
    ws['A1'] = 10
    ws['A2'] = 20.5
    ws['A3'] = '=A1+A2'
    ws['A4'] = '=SUM(A1:A3)'
    ws['B1'] = '=B2*2'
    ws['B2'] = '=A4-A1'
    ws['C1'] = '=ROUND(A2,0)'
    wb.save(out)


def sheets(out):
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for spec in json.load(sys.stdin):
        ws = wb.create_sheet(spec['name'])
        for r, row in enumerate(spec.get('rows', [])):
            for c, value in enumerate(row):
                if value is not None:
                    ws.cell(row=r + 1, column=c + 1).value = value
        for ref, value in spec.get('cells', {}).items():
            ws[ref] = value
        for rng in spec.get('merges', []):
            ws.merge_cells(rng)
    wb.save(out)


def damage(path, entry, out):
    with open(path, 'rb') as f:
        data = bytearray(f.read())
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(entry)
    # The local header: 30 fixed bytes, then the name and the extra field, then the data.
    name_len = int.from_bytes(data[info.header_offset + 26:info.header_offset + 28], 'little')
    extra_len = int.from_bytes(data[info.header_offset + 28:info.header_offset + 30], 'little')
    start = info.header_offset + 30 + name_len + extra_len
    data[start + info.compress_size // 2] ^= 0xFF
    with open(out, 'wb') as f:
        f.write(data)


def listbook(out, rows, opening=None):
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet('凭证列表')
    ws.append(['日期', '凭证字号', '摘要', '科目编码', '科目名称', '借方金额', '贷方金额', '附件张数', '单据编号', '往来单位'])
    names = ['库存现金', '银行存款_工行', '应收账款_甲公司', '管理费用_办公费', '主营业务收入']
    for r in range(int(rows)):
        n = r // 2 + 1
        day = '2023-%02d-%02d' % (n % 12 + 1, n % 28 + 1)
        amount = (r * 37 % 100000) / 100 + 1
        debit, credit = (amount, None) if r % 2 == 0 else (None, amount)
        ws.append([day, '记-%d' % n, '摘要%d' % n, str(1001 + r % 5), names[r % 5], debit, credit, r % 3,
                   'P%06d' % n, '甲公司' if r % 5 == 2 else None])
    if opening == 'opening':
        ws = wb.create_sheet('期初余额')
        ws.append(['科目编码', '科目名称', '期初借方', '期初贷方'])
        for row in [['1001', '库存现金', 1000.5, None], ['1002', '银行存款', 5000, None],
                    ['1003', '应收账款', 2000, None], ['1005', '主营业务收入', None, 8000.5]]:
            ws.append(row)
    wb.save(out)


def readall(path):
    wb = openpyxl.load_workbook(path, read_only=True)
    count = 0
    for ws in wb.worksheets:
        for row in ws.iter_rows(values_only=True):
            for v in row:
                if v is not None:
                    count += 1
    print(count)


def mutants(path, out_dir, count, seed):
    rng = random.Random(int(seed))
    with zipfile.ZipFile(path) as z:
        parts = [(info, z.read(info.filename)) for info in z.infolist()]
    targets = [i for i, (info, _) in enumerate(parts)
               if info.filename.startswith('xl/worksheets/') or info.filename == 'xl/sharedStrings.xml']
    for k in range(int(count)):
        changed = {}
        for _ in range(rng.randint(1, 3)):
            i = rng.choice(targets)
            data = bytearray(changed.get(i, parts[i][1]))
            if data and rng.random() < 0.25:
                del data[rng.randrange(len(data)):]
            else:
                for _ in range(rng.randint(1, 8)):
                    if data:
                        data[rng.randrange(len(data))] = rng.randrange(256)
            changed[i] = bytes(data)
        with zipfile.ZipFile('%s/m%d.xlsx' % (out_dir, k), 'w', zipfile.ZIP_DEFLATED) as z:
            for i, (info, data) in enumerate(parts):
                z.writestr(info.filename, changed.get(i, data))


def styledsheets(out):
    spec = json.load(sys.stdin)
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for one in spec['sheets']:
        ws = wb.create_sheet(one['name'])
        for c in one.get('cells', []):
            cell = ws[c['ref']]
            cell.value = c.get('value')
            if 'font' in c:
                f = c['font']
                cell.font = Font(name=f.get('name'), size=f.get('size'), bold=f.get('bold', False),
                                 italic=f.get('italic', False), color=f.get('color'))
            if 'fill' in c:
                cell.fill = PatternFill('solid', fgColor=c['fill'])
            if 'border' in c:
                side = Side(style=c['border'])
                cell.border = Border(left=side, right=side, top=side, bottom=side)
            if 'number_format' in c:
                cell.number_format = c['number_format']
        for rng in one.get('merges', []):
            ws.merge_cells(rng)
        for c in one.get('covered', []):
            row, col = openpyxl.utils.cell.coordinate_to_tuple(c['ref'])
            ws._cells[(row, col)] = Cell(ws, row=row, column=col, value=c['value'])
        if one.get('freeze'):
            ws.freeze_panes = one['freeze']
    wb.save(out)


def borders(path):
    ws = openpyxl.load_workbook(path).worksheets[0]
    for row in ws.iter_rows():
        for cell in row:
            for name in ('left', 'top', 'right', 'bottom'):
                style = getattr(cell.border, name).style
                if style:
                    print('\t'.join([str(cell.row), str(cell.column), name, style]))


def escape(text):
    return text.replace('\\', '\\\\').replace('\t', '\\t').replace('\n', '\\n')


def dump(path):
    wb = openpyxl.load_workbook(path, data_only=True)
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for cell in row:
                v = cell.value
                if v is None:
                    continue
                kind = 'n' if isinstance(v, (int, float)) and not isinstance(v, bool) else 's'
                print('\t'.join(['cell', escape(ws.title), str(cell.row), str(cell.column), kind,
                                 repr(v) if kind == 'n' else escape(str(v))]))
        for rng in ws.merged_cells.ranges:
            print('\t'.join(['merge', escape(ws.title), str(rng)]))


if __name__ == '__main__':
    command, args = sys.argv[1], sys.argv[2:]
    {'plain': plain, 'styled': styled, 'formulas': formulas, 'sheets': sheets, 'styledsheets': styledsheets,
     'damage': damage, 'mutants': mutants, 'listbook': listbook, 'readall': readall, 'dump': dump,
     'borders': borders}[command](*args)
