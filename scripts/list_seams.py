#!/usr/bin/env python3
"""Lists the seams of the tree that nothing outside the tests fills, so that what is written but
not connected shows:

- install functions (`install_*`) that no code outside the tests calls or passes on;
- slots of the service tables (the `*Services` structs of std::function members, among them
  DispatchServices, AdminToolServices, ServerStartServices and the tables that `update_*_services`
  changes) that no code outside the tests assigns, and that have no default of their own;
- members of the virtual service classes (SessionServices, DelegationServices and the other
  `*Services` classes) whose built-in body is a stand-in (it does nothing, answers nothing,
  false, an empty value or that the feature is not available) and that no class outside the
  tests overrides.

Test code is every file under tests/, fuzz/, bench/ or a testing/ folder, and every file whose
name ends in _test, _testing or _bench. Comments and string literals are left out before the
code is read. The reading is textual: a slot filled through a table built in one brace list by
position, or a member defined across unusual line breaks, can be missed, so the list is a guide
for a reader, not a build check. Prints one line a seam, grouped; exits 0 (1 with --strict when
there is a seam).

Usage: scripts/list_seams.py [--strict] [source root]"""
import os
import re
import sys

SKIP_DIRS = {'.git', 'node_modules', 'third_party'}
SOURCE_SUFFIXES = ('.hpp', '.cpp', '.h', '.cc')
TEST_DIRS = {'tests', 'fuzz', 'bench', 'testing'}
TEST_STEMS = ('_test', '_testing', '_bench')
# Install functions through which tests put a fake in place of a working built-in (a clock, a
# store opener, a generator): the program needs nothing installed there, so they are no seams.
TEST_INJECTION_POINTS = {'install_memory_store_opener', 'install_password_generator', 'install_report_issue_clock',
                         'install_pending_confirm_cleanup', 'install_work_item_states',
                         'install_workspace_operations'}
NON_TYPE_WORDS = {'return', 'co_return', 'else', 'new', 'throw', 'case', 'delete', 'not', 'and', 'or', 'do'}


def strip_code(text):
    """The text with comments and the contents of string and character literals blanked, each
    character kept in its place (so offsets and line numbers are those of the text)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
            continue
        if text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
            continue
        raw = re.match(r'R"([^(\s]*)\(', text[i:i + 20]) if c == 'R' and (i == 0 or not text[i - 1].isalnum()) else None
        if raw:
            end = ')' + raw.group(1) + '"'
            j = text.find(end, i + raw.end())
            j = n if j < 0 else j + len(end)
            out.append('""' + re.sub(r'[^\n]', ' ', text[i + 2:j]))
            i = j
            continue
        if c in '"\'':
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            out.append(c + ' ' * max(0, min(j, n) - i - 1) + (c if j < n else ''))
            i = j + 1
            continue
        out.append(c)
        i += 1
    return ''.join(out)


def is_test_file(rel):
    parts = rel.split(os.sep)
    if parts[0] in TEST_DIRS or any(p in TEST_DIRS for p in parts[:-1]):
        return True
    stem = os.path.splitext(parts[-1])[0]
    return stem.endswith(TEST_STEMS)


def read_tree(root):
    files = {}
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if d not in SKIP_DIRS and not d.startswith('build'))
        for name in sorted(filenames):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            try:
                text = open(path, encoding='utf-8', errors='replace').read()
            except OSError:
                continue
            files[rel] = {'raw': text, 'code': strip_code(text), 'test': is_test_file(rel)}
    return files


def line_of(text, offset):
    return text.count('\n', 0, offset) + 1


def declares(code, start):
    """Whether the name at `start` is being declared or defined: the text before it on its line
    (after any `Class::` qualifiers) ends with a type, or is blank and the line before ends with
    one."""
    line_start = code.rfind('\n', 0, start) + 1
    before = code[line_start:start]
    before = re.sub(r'(?:\b[A-Za-z_]\w*\s*::\s*)+$', '', before)
    type_end = re.compile(r'(?:^|[\s(<,])([A-Za-z_][\w:]*(?:<[^;(){}]*>)?)\s*[*&]*\s+$|>\s*[*&]*\s+$')
    if before.strip() == '':
        prev_end = code.rfind('\n', 0, max(line_start - 1, 0))
        before = code[prev_end + 1:line_start - 1] + ' ' if line_start > 0 else ''
        if not before.strip() or before.rstrip()[-1:] in ';{}(),=:':
            return False
    m = type_end.search(before)
    if not m:
        return False
    word = (m.group(1) or '').split('::')[-1]
    return word not in NON_TYPE_WORDS


def unused_install_functions(files, table_names):
    declared, used = {}, set()
    for rel, f in files.items():
        if f['test']:
            continue
        header = rel.endswith(('.hpp', '.h'))
        for m in re.finditer(r'\b(install_\w+)\b', f['code']):
            name = m.group(1)
            if declares(f['code'], m.start(1)):
                if header and f['code'][m.end():m.end() + 40].lstrip().startswith('('):
                    declared.setdefault(name, (rel, line_of(f['code'], m.start(1))))
            else:
                used.add(name)
    found = []
    for name, where in sorted(declared.items(), key=lambda item: item[1]):
        if name in used or name in TEST_INJECTION_POINTS:
            continue
        # A table's installer: its slots or members are listed one by one below.
        table = re.fullmatch(r'install_(\w+)_services', name)
        if table and snake_to_camel(table.group(1)) + 'Services' in table_names:
            continue
        found.append((where, name))
    return found


def snake_to_camel(name):
    return ''.join(part.capitalize() for part in name.split('_'))


def body_of(code, open_brace):
    depth = 0
    for i in range(open_brace, len(code)):
        if code[i] == '{':
            depth += 1
        elif code[i] == '}':
            depth -= 1
            if depth == 0:
                return code[open_brace + 1:i], open_brace + 1
    return code[open_brace + 1:], open_brace + 1


def top_level_statements(body, offset):
    """The statements of a class body at its own depth: (text, offset of the text)."""
    depth, start = 0, 0
    for i, c in enumerate(body):
        if c in '{(<[' and not (c == '<' and body[i - 1:i + 1] == '<<'):
            depth += 1
        elif c in '})>]':
            depth = max(depth - 1, 0)
            if c == '}' and depth == 0:
                # A member function with an inline body ends here.
                yield body[start:i + 1], offset + start
                start = i + 1
        elif c == ';' and depth == 0:
            yield body[start:i], offset + start
            start = i + 1


def service_tables(files):
    """The slot tables and the virtual classes named *Services outside the tests."""
    tables, classes = [], []
    for rel, f in files.items():
        if f['test'] or not rel.endswith(('.hpp', '.h')):
            continue
        code = f['code']
        for m in re.finditer(r'\b(struct|class)\s+(\w*Services)\b[^;{]*\{', code):
            body, offset = body_of(code, m.end() - 1)
            entry = {'name': m.group(2), 'file': rel, 'body': body, 'offset': offset}
            (classes if re.search(r'\bvirtual\b', body) else tables).append(entry)
    return tables, classes


def unfilled_slots(files, tables):
    found = []
    for table in tables:
        code = files[table['file']]['code']
        for text, at in top_level_statements(table['body'], table['offset']):
            if 'std::function<' not in text:
                continue
            m = re.search(r'(\w+)\s*(=[^;]*|\{[^;]*\})?\s*$', text.strip())
            if not m:
                continue
            name, default = m.group(1), m.group(2)
            if default and not re.fullmatch(r'(=\s*)?(\{\s*\}|nullptr)', default.strip()):
                continue  # a default of its own
            filled = re.compile(r'(?:\.|->)\s*' + re.escape(name) + r'\s*=(?!=)\s*(?!nullptr\b|\{\s*\})')
            if any(not f['test'] and filled.search(f['code']) for f in files.values()):
                continue
            where = at + text.rfind(name)
            found.append(((table['file'], line_of(code, where)), table['name'], name))
    return found


STAND_IN_BODY = re.compile(
    r'\{\s*(?:return\s*(?:\{\s*\}|std::nullopt|false|0u?|nullptr|""|std::string\(\)|std::string\{\}|'
    r'std::unexpected\([^;]*\)|[\w:]+(?:<[^;]*>)?\{\s*\})?\s*;)?\s*\}$')
NOT_AVAILABLE = re.compile(r'unavailable\(|not_available|暂不支持|不可用|not available', re.I)


def closing_paren(code, open_paren):
    depth = 0
    for i in range(open_paren, len(code)):
        if code[i] == '(':
            depth += 1
        elif code[i] == ')':
            depth -= 1
            if depth == 0:
                return i
    return len(code) - 1


def body_is_stand_in(code, raw, open_brace):
    body, offset = body_of(code, open_brace)
    return bool(STAND_IN_BODY.search('{' + body + '}')) or bool(NOT_AVAILABLE.search(raw[offset:offset + len(body)]))


def stand_in_members(files, classes):
    overrides = overriding_members(files, {cls['name'] for cls in classes})
    definitions = out_of_line_definitions(files, {cls['name'] for cls in classes})
    found = []
    for cls in classes:
        code = files[cls['file']]['code']
        raw = files[cls['file']]['raw']
        for text, at in top_level_statements(cls['body'], cls['offset']):
            m = re.search(r'\bvirtual\b[^;{]*?\b(\w+)\s*\(', text)
            if not m:
                continue
            name = m.group(1)
            close = closing_paren(code, at + m.end() - 1)
            tail = code[close + 1:at + len(text)]
            if re.match(r'[^{]*=\s*0\s*$', tail):
                continue  # pure
            brace = tail.find('{')
            if brace >= 0:
                stand_in = body_is_stand_in(code, raw, close + 1 + brace)
            else:
                where = definitions.get((cls['name'], name))
                stand_in = where is not None and body_is_stand_in(files[where[0]]['code'], files[where[0]]['raw'], where[1])
            if not stand_in or (cls['name'], name) in overrides:
                continue
            found.append(((cls['file'], line_of(code, at + m.start(1))), cls['name'], name))
    return found


def out_of_line_definitions(files, class_names):
    """(class, member) -> (file, offset of the body's brace) of the definitions outside the tests."""
    found = {}
    head = re.compile(r'\b(' + '|'.join(map(re.escape, class_names)) + r')::(\w+)\s*\(')
    for rel, f in files.items():
        if f['test'] or not class_names:
            continue
        code = f['code']
        for m in head.finditer(code):
            close = closing_paren(code, m.end() - 1)
            rest = re.match(r'[^;{]*\{', code[close + 1:])
            if rest and declares(code, m.start(1)):
                found.setdefault((m.group(1), m.group(2)), (rel, close + rest.end()))
    return found


def overriding_members(files, class_names):
    """(base class, member) for every member a class outside the tests overrides, also through a
    class between them (a class deriving from a class that derives from the service class)."""
    found = set()
    if not class_names:
        return found
    override = re.compile(r'\b(\w+)\s*\([^;{]*\)\s*(?:const\s*)?(?:override|final)\b')
    roots = {name: name for name in class_names}
    while True:
        derived = re.compile(r'\b(?:struct|class)\s+(\w+)[^;{]*:\s*(?:public\s+)?(?:[\w]+::)*(' +
                             '|'.join(map(re.escape, roots)) + r')\b[^;{]*\{')
        seen = len(roots)
        for f in files.values():
            if f['test']:
                continue
            for m in derived.finditer(f['code']):
                roots.setdefault(m.group(1), roots[m.group(2)])
                body, _ = body_of(f['code'], m.end() - 1)
                for o in override.finditer(body):
                    found.add((roots[m.group(2)], o.group(1)))
        if len(roots) == seen:
            return found


def main(argv):
    strict = '--strict' in argv
    args = [a for a in argv if a != '--strict']
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), '..'))
    files = read_tree(root)
    tables, classes = service_tables(files)
    sections = [
        ('install functions nothing outside the tests calls',
         [f'{w[0]}:{w[1]}: {name}' for w, name in
          unused_install_functions(files, {t['name'] for t in tables} | {c['name'] for c in classes})]),
        ('service-table slots nothing outside the tests fills',
         [f'{w[0]}:{w[1]}: {table}::{name}' for w, table, name in unfilled_slots(files, tables)]),
        ('service-class members left at a stand-in that nothing outside the tests overrides',
         [f'{w[0]}:{w[1]}: {cls}::{name}' for w, cls, name in stand_in_members(files, classes)]),
    ]
    total = 0
    for title, lines in sections:
        print(f'{title} ({len(lines)}):')
        for line in lines:
            print(f'  {line}')
        total += len(lines)
    return 1 if strict and total else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
