#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the fuzz inputs kept here, each named for the corner it reaches;
# inputs a fuzzer finds are added beside them under a name of their own.
# Layout (fuzz/textbuffer.cpp): mode, file length, the file (bytes, or
# alphabet indices when mode % 3 == 2), then operations: an edit is its byte,
# a 16-bit position (+1), the count removed when bit 4 is set, the number of
# alphabet items and the items; 7 undoes, 8 redoes, 9 closes the step.
import os

A = {'a': 0, 'b': 1, 'CR': 2, 'LF': 3, 'CRLF': 4, 'ą': 5, '中': 6, '😀': 7,
     'high': 8, 'low': 9, 'xyz': 10, 'żCR': 11, 'line': 12}

def alphabet_file(items, index_mode):
    # mode % 3 == 2: UTF-8 of alphabet items; index_mode 0 none, 1 half, 2 whole
    return bytes([2 + 3 * index_mode, len(items)] + [A[i] for i in items])

def raw_file(data, utf8, index_mode):
    return bytes([(1 if utf8 else 0) + 3 * index_mode, len(data)]) + data

def edit(position, removed=None, items=(), typing=False, big=False):
    op = 0 | (0x10 if removed is not None else 0) | (0x20 if typing else 0)
    out = [op, (position + 1) & 0xFF, (position + 1) >> 8]
    if removed is not None:
        out.append(removed)
    count = (224 + len(items) if big else len(items))
    out.append(count)
    out += [A[i] for i in items]
    return bytes(out)

UNDO, REDO, CLOSE = bytes([7]), bytes([8]), bytes([9])

inputs = {
    'crlf-half-deleted': alphabet_file(['a', 'CRLF', 'b', 'CR', 'LF'], 2) + edit(2, 1) + edit(4, 1),
    'cr-and-lf-brought-together': alphabet_file(['a', 'CR', 'b', 'LF', 'xyz'], 2) + edit(2, 1) + UNDO + REDO,
    'surrogate-halves-joined': alphabet_file(['a', 'high', 'b'], 1) + edit(2, 1, ['low']) + edit(1, None, ['😀']),
    'typed-into-a-crlf': alphabet_file(['line', 'line'], 0) + edit(37, None, ['a'], typing=True)
                         + edit(37, None, ['b'], typing=True) + UNDO,
    'paste-across-blocks': raw_file(b'0123456789' * 7, False, 2) + edit(33, None, ['line'] * 8, big=True)
                           + edit(70, 9, ['CRLF']) + UNDO + UNDO + REDO,
    'byte-order-mark-edited': raw_file(b'\xef\xbb\xbfa\r\nb', True, 0) + edit(0, None, ['xyz'])
                              + edit(0, 1) + CLOSE + UNDO,
    'half-indexed-utf8': raw_file('żółw\r\nźdźbło\rgęś\n'.encode() * 3, True, 1) + edit(40, 5, ['ą', 'CR'])
                         + edit(20, None, ['LF']),
}

# The other targets read their input as it is: a number's text, a
# document file's bytes, a journal's bytes and the edits made of them.
numbers = {
    'largest-double': b'1.7976931348623157e308',
    'beyond-a-double': b'-1,8e+309',
    'smallest-subnormal': b'4.9e-324',
    'signs-and-blanks': b' \t+-.e-',
    'many-digits': b'0.' + b'9' * 400,
}
documents = {
    'utf8-with-byte-order-mark': b'\xef\xbb\xbfza\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87\r\n',
    'utf8-cut-in-a-character': b'ab\xc4',
    'cp1250-letters-and-lone-cr': b'\xb9\xea\r\x9c\xbf\n\r',
    'nothing': b'',
}
journals = {
    'nothing': b'',
    'edits-of-breaks-and-pairs': bytes([0, 3, 1, 2, 4, 5, 6, 7, 8, 9, 0x10, 0x20, 13, 10, 13, 0xd8, 0x3d, 0xde, 0]),
    'every-byte-once': bytes(range(256)),
}

def write(target, items):
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), target)
    os.makedirs(here, exist_ok=True)
    for name, data in items.items():
        with open(os.path.join(here, name), 'wb') as f:
            f.write(data)

write('textbuffer', inputs)
write('numbers', numbers)
write('document', documents)
write('journal', journals)
