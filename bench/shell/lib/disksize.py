"""On-disk size of what a peer needs installed beyond the system webview.

Baseline ("system webview") = libwebkit2gtk-4.1-0 plus its Depends/Pre-Depends
closure, as installed (Recommends/Suggests are not followed), plus the
Essential/Priority:required base system and its closure.

  deb:PKG[,PKG]    the packages' own files (sum of regular-file sizes from dpkg -L)
                   and the Installed-Size of every package in their dependency
                   closure that the webview closure lacks.
  file:PATH[,PATH] sizes of the files/dirs; for ELF files, shared libraries (ldd)
                   that are outside the webview closure are added: libraries owned by
                   packages via those packages' extra closure, unowned ones by size.

usage (standalone): python3 disksize.py WHAT"""
import os
import re
import subprocess
import sys

WEBVIEW = "libwebkit2gtk-4.1-0"
_db = None


def db():
    global _db
    if _db is not None:
        return _db
    pk, prov = {}, {}
    with open("/var/lib/dpkg/status", encoding="utf-8", errors="replace") as f:
        for block in f.read().split("\n\n"):
            fields, last = {}, None
            for line in block.splitlines():
                if line.startswith((" ", "\t")) and last:
                    fields[last] += " " + line.strip()
                elif ":" in line:
                    last, v = line.split(":", 1)
                    fields[last] = v.strip()
            if "install ok installed" not in fields.get("Status", ""):
                continue
            name = fields["Package"]
            ent = pk.setdefault(name, {"size": 0, "deps": [], "base": False})
            if fields.get("Essential") == "yes" or fields.get("Priority") == "required":
                ent["base"] = True
            ent["size"] += int(fields.get("Installed-Size", "0") or 0)  # KiB, all arches
            for key in ("Pre-Depends", "Depends"):
                for dep in filter(None, (d.strip() for d in fields.get(key, "").split(","))):
                    ent["deps"].append([re.split(r"[\s(:]", a.strip(), maxsplit=1)[0]
                                        for a in dep.split("|")])
            for pv in filter(None, (p.strip() for p in fields.get("Provides", "").split(","))):
                prov.setdefault(re.split(r"[\s(:]", pv, maxsplit=1)[0], []).append(name)
    _db = (pk, prov)
    return _db


def closure(names):
    pk, prov = db()
    seen, stack = set(), list(names)
    while stack:
        n = stack.pop()
        if n in seen or n not in pk:
            continue
        seen.add(n)
        for alts in pk[n]["deps"]:
            for a in alts:  # first installed alternative (real or virtual) satisfies it
                if a in pk:
                    stack.append(a)
                    break
                if a in prov:
                    stack.append(prov[a][0])
                    break
    return seen


def own_files_bytes(pkgs):
    total, seen = 0, set()
    for p in pkgs:
        out = subprocess.run(["dpkg", "-L", p], capture_output=True, text=True).stdout
        for path in out.splitlines():
            try:
                st = os.lstat(path)
            except OSError:
                continue
            if os.path.isfile(path) and not os.path.islink(path) and (st.st_dev, st.st_ino) not in seen:
                seen.add((st.st_dev, st.st_ino))
                total += st.st_size
    return total


def path_bytes(path):
    if os.path.isfile(path):
        return os.path.getsize(path)
    total = 0
    for d, _, files in os.walk(path):
        for f in files:
            fp = os.path.join(d, f)
            if os.path.isfile(fp) and not os.path.islink(fp):
                total += os.path.getsize(fp)
    return total


def owner(path):
    r = subprocess.run(["dpkg", "-S", os.path.realpath(path)], capture_output=True, text=True)
    if r.returncode != 0:
        r = subprocess.run(["dpkg", "-S", path], capture_output=True, text=True)
    return r.stdout.split(":", 1)[0].strip() if r.returncode == 0 else None


def mib(b):
    return f"{b / 1048576:.1f} MiB"


def describe(what):
    pk, _ = db()
    base = closure([WEBVIEW] + [n for n, e in pk.items() if e["base"]])
    kind, _, rest = what.partition(":")
    items = [x for x in rest.split(",") if x]
    if kind == "deb":
        own = own_files_bytes(items)
        extra = sorted(closure(items) - base, key=lambda n: -pk[n]["size"])
        extra_kib = sum(pk[n]["size"] for n in extra)
        top = ", ".join(f"{n} {pk[n]['size'] / 1024:.0f}" for n in extra[:6])
        return {"headline": f"{mib(own)} own files; {mib(extra_kib * 1024)} with deps",
                "detail": f"{len(extra)} pkgs not in webview closure (Installed-Size MiB: {top}, ...)",
                "own_bytes": own, "extra_pkgs": extra, "extra_kib": extra_kib}
    if kind == "file":
        missing = [p for p in items if not os.path.exists(p)]
        if missing:
            return {"headline": "?", "detail": f"not found: {', '.join(missing)}"}
        files = sum(path_bytes(p) for p in items)
        unowned, pkgs = [], set()
        for p in items:
            if not os.path.isfile(p):
                continue
            with open(p, "rb") as f:
                if f.read(4) != b"\x7fELF":
                    continue
            out = subprocess.run(["ldd", p], capture_output=True, text=True).stdout
            for m in re.finditer(r"=>\s+(/\S+)", out):
                o = owner(m.group(1))
                if o is None:
                    unowned.append(m.group(1))
                elif o not in base:
                    pkgs.add(o)
        extra = sorted(closure(pkgs) - base) if pkgs else []
        extra_kib = sum(pk[n]["size"] for n in extra)
        unowned_b = sum(os.path.getsize(u) for u in unowned)
        total = files + extra_kib * 1024 + unowned_b
        detail = f"files {mib(files)}"
        detail += f"; libs from {len(extra)} extra pkgs {mib(extra_kib * 1024)}" if extra else \
            "; all shared libs inside webview closure"
        if unowned:
            detail += f"; {len(unowned)} unpackaged libs {mib(unowned_b)}"
        return {"headline": mib(total) if total >= 1048576 else f"{total / 1024:.0f} KiB",
                "detail": detail, "extra_pkgs": extra, "unowned": unowned, "files_bytes": files}
    return {"headline": "?", "detail": f"unknown size {what!r}"}


if __name__ == "__main__":
    import json
    print(json.dumps(describe(sys.argv[1]), indent=1))
