#!/usr/bin/env python3
"""Checks the floors of the libraries. Every include of a file reaches its own library or one it
stands on (its DEPS and linked libraries, followed down; a test file, and a fuzz target's
harness, which links what the library's tests link, may also reach its TEST_DEPS), and a folder's files, taken with those of the libraries in its sub-folders, never
import a library that stands on one of them: the imports of a folder run one way, down. The one
header every floor shares is the error value, base/error.hpp. Prints each fault; exits 1 when
there is one.

Usage: scripts/check_floors.py [source root]"""
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
INCLUDE_ROOTS = ['', 'ai-core']
SKIP_DIRS = {'build', '.git', 'third_party', 'node_modules'}

SHARED_HEADERS = {'base/error.hpp'}

libraries = {}  # name -> {'dir', 'dirs', 'deps', 'test_deps'}
links = {}  # name -> libraries linked with target_link_libraries
for dirpath, dirnames, filenames in os.walk(root):
    dirnames[:] = [d for d in dirnames if d not in SKIP_DIRS and not d.startswith('build')]
    if 'CMakeLists.txt' not in filenames:
        continue
    text = open(os.path.join(dirpath, 'CMakeLists.txt')).read()
    for call in re.finditer(r'zelt_library\(([^)]*)\)', text):
        words = call.group(1).split()
        name, section, subdirs, deps, test_deps = words[0], None, [], set(), set()
        for w in words[1:]:
            if w in ('SUBDIRS', 'DEPS', 'TEST_DEPS'):
                section = w
            elif section == 'SUBDIRS':
                subdirs.append(w)
            elif section == 'DEPS' and w.startswith('zelt_'):
                deps.add(w[len('zelt_'):])
            elif section == 'TEST_DEPS' and w.startswith('zelt_'):
                test_deps.add(w[len('zelt_'):])
        rel = os.path.relpath(dirpath, root)
        libraries[name] = {'dir': rel, 'dirs': {rel} | {os.path.join(rel, s) for s in subdirs},
                           'deps': deps, 'test_deps': test_deps}
    for call in re.finditer(r'target_link_libraries\(zelt_(\w+)\s+(?:PUBLIC|PRIVATE|INTERFACE)([^)]*)\)', text):
        if call.group(1).endswith('_tests'):
            continue
        links.setdefault(call.group(1), set()).update(
            w[len('zelt_'):] for w in call.group(2).split() if w.startswith('zelt_'))
for name, linked in links.items():
    if name in libraries:
        libraries[name]['deps'] |= linked

owner_of_dir = {d: name for name, lib in libraries.items() for d in lib['dirs']}

below = {}
def closure(name, seen=()):
    if name in below:
        return below[name]
    out = set()
    for dep in libraries.get(name, {}).get('deps', ()):
        if dep in libraries and dep not in seen:
            out |= {dep} | closure(dep, seen + (name,))
    below[name] = out
    return out

faults = []
for name, lib in sorted(libraries.items()):
    allowed = {name} | closure(name)
    test_allowed = set(allowed)
    for dep in lib['test_deps']:
        test_allowed |= {dep} | closure(dep)
    for d in sorted(lib['dirs']):
        full = os.path.join(root, d)
        if not os.path.isdir(full):
            continue
        for f in sorted(os.listdir(full)):
            if not f.endswith(('.cpp', '.hpp')):
                continue
            for line in open(os.path.join(full, f), errors='replace'):
                m = re.match(r'\s*#include "([^"]+)"', line)
                if not m or m.group(1) in SHARED_HEADERS:
                    continue
                is_test = f.endswith(('_test.cpp', '_testing.hpp', '_fuzz.cpp'))
                for base in INCLUDE_ROOTS:
                    target = os.path.join(root, base, m.group(1))
                    if os.path.exists(target):
                        owner = owner_of_dir.get(os.path.relpath(os.path.dirname(target), root))
                        if owner is not None and owner not in (test_allowed if is_test else allowed):
                            faults.append(f'{os.path.join(d, f)}: includes {m.group(1)} of {owner}, '
                                          f'which {name} does not stand on')
                        break

def libraries_in(folder):
    return {n for n, l in libraries.items() if l['dir'] == folder or l['dir'].startswith(folder + os.sep)}

for name, lib in sorted(libraries.items()):
    inside = libraries_in(lib['dir'])
    if len(inside) < 2:
        continue
    imported = set().union(*(closure(n) for n in inside)) - inside
    for other in sorted(imported):
        if closure(other) & inside:
            faults.append(f'{lib["dir"]}: its libraries import {other}, which stands on '
                          f'{", ".join(sorted(closure(other) & inside))} inside the same folder')

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
