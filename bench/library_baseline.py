#!/usr/bin/env python3
"""The plain-SQLite side of bench/library-baselines.sh.

  library_baseline.py insert SRC DST   copy SRC's schema and rows into a new DST in one
                                       transaction; prints the seconds the copy took
  library_baseline.py space DB         the file's pages, its free pages and the share of
                                       unused bytes in the pages of the results table
  library_baseline.py list DB          the rows `qel-cli library list` shows, as the sqlite3
                                       shell would list them (where the shell is missing)
  library_baseline.py run OUT ERR CMD...
                                       runs CMD with its output to OUT and ERR; prints its
                                       seconds on the clock, its peak resident memory and
                                       its peak anonymous memory (KB), and exits as CMD did

Peak resident memory counts the pages of a file the process maps, which the system takes
back at need: SQLite maps the library (the program sets mmap_size), so a whole scan shows
the file's size there. The anonymous peak is the process's own memory, read every 10 ms.

The rows are read out of SRC first and are not timed: the time is that of creating the
same tables and indexes and inserting the same rows, in pages of SRC's size and with the
pragmas the program sets.
"""
import os
import sqlite3
import subprocess
import sys
import time

# What the program sets on a library it opens (library/Library.cpp).
PRAGMAS = ("PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
           "PRAGMA cache_size=-65536", "PRAGMA mmap_size=1073741824")

LIST = ("SELECT day, minute, num, object, material, m, a, h, patm, t, instrument, comment "
        "FROM results ORDER BY day DESC, minute DESC, num DESC, id DESC")


def insert(src, dst):
    s = sqlite3.connect(src)
    page_size = s.execute("PRAGMA page_size").fetchone()[0]
    # Tables before the indexes on them, in the order the program made them; the indexes
    # of constraints come with their tables.
    schema = s.execute("SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL "
                       "AND name NOT LIKE 'sqlite_%' ORDER BY type = 'index', rowid").fetchall()
    tables = [name for kind, name, _ in schema if kind == "table"]
    rows = {t: s.execute(f'SELECT * FROM "{t}"').fetchall() for t in tables}
    s.close()
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(dst + suffix):
            os.remove(dst + suffix)

    start = time.perf_counter()
    d = sqlite3.connect(dst, isolation_level=None)
    d.execute(f"PRAGMA page_size={page_size}")  # as the program's file has it
    for p in PRAGMAS:
        d.execute(p)
    d.execute("BEGIN")
    for _, _, sql in schema:
        d.execute(sql)
    for t in tables:
        if rows[t]:
            marks = ", ".join("?" * len(rows[t][0]))
            d.executemany(f'INSERT INTO "{t}" VALUES ({marks})', rows[t])
    d.execute("COMMIT")
    d.close()
    print(f"{time.perf_counter() - start:.3f}")


def space(db):
    c = sqlite3.connect(db)
    pages = c.execute("PRAGMA page_count").fetchone()[0]
    size = c.execute("PRAGMA page_size").fetchone()[0]
    free = c.execute("PRAGMA freelist_count").fetchone()[0]
    used, unused, count = c.execute(
        "SELECT sum(pgsize), sum(unused), count(*) FROM dbstat WHERE name = 'results'").fetchone()
    print(f"{pages} pages of {size} bytes, {free} free; results table: {count} pages, "
          f"{100.0 * unused / used:.1f}% of their bytes unused")


def listing(db):
    c = sqlite3.connect(db)
    out = sys.stdout
    for row in c.execute(LIST):
        out.write("|".join("" if v is None else str(v) for v in row))
        out.write("\n")


def run(out, err, cmd):
    with open(out, "wb") as o, open(err, "wb") as e:
        start = time.perf_counter()
        p = subprocess.Popen(cmd, stdout=o, stderr=e)
        anon = 0
        status = f"/proc/{p.pid}/status"
        while True:
            pid, code, usage = os.wait4(p.pid, os.WNOHANG)
            if pid:
                break
            try:
                with open(status) as f:
                    for line in f:
                        if line.startswith("RssAnon:"):
                            anon = max(anon, int(line.split()[1]))
            except OSError:
                pass
            time.sleep(0.01)
        secs = time.perf_counter() - start
    print(f"{secs:.3f} {usage.ru_maxrss} {anon}")
    sys.exit(os.waitstatus_to_exitcode(code))


if __name__ == "__main__":
    if len(sys.argv) > 4 and sys.argv[1] == "run":
        run(sys.argv[2], sys.argv[3], sys.argv[4:])
    elif len(sys.argv) == 4 and sys.argv[1] == "insert":
        insert(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "space":
        space(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "list":
        listing(sys.argv[2])
    else:
        sys.exit(__doc__)
