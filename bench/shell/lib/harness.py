#!/usr/bin/python3
"""Measurement harness for desktop web-app shells under Xvfb (driven by measure.sh).

This is the project's copy of the shared harness, extended for Murvo: the app is
served over TLS (the program only opens an https rehearsal address), "murvo" is a
built-in peer, environment values take the command placeholders, and the summary
ends with each subject's ratios to the baselines and the targets they are held to.

Per run, every peer gets: a fresh Xvfb, a fresh D-Bus session bus, a fresh HOME
(XDG dirs, runtime dir) and a fresh empty {profile} dir. Timings use
CLOCK_MONOTONIC everywhere (spawn, xwatch, HTTP server), so they are comparable.

  exec      : taken in the child immediately before execvp (bin/spawn)
  map       : first MapNotify of a non-override-redirect top-level window (bin/xwatch)
  ready     : arrival of the page's POST /ready beacon, sent right after it sets
              document.title = "(3) Inbox" (the "ready" signal, shell-independent)
  phases    : load_uri, the peer's first webkit_web_view_load_uri call (bin/loadmark.so,
              WebKit peers only); connect, the first TCP connection the server
              accepted; GET /, the page's own request; head, the page's first script
              (the document has been committed) and the response's start (its
              navigation timing), placed on our clock through the page's
              performance.now() in the beacon
  memory    : sum over the process tree of /proc/PID/smaps_rollup at ready + settle s
  idle CPU  : tree CPU consumed in [ready+settle, ready+settle+idle]
"""
import argparse
import ctypes
import json
import os
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import time

LIB = os.path.dirname(os.path.abspath(__file__))
PERF = os.path.dirname(LIB)
WORK = os.environ.get("BENCH_WORK", os.path.join(os.environ.get("TMPDIR", "/tmp"), "murvo-bench"))
BIN = os.path.join(WORK, "bin")
sys.path.insert(0, LIB)
from server import AppServer  # noqa: E402
import disksize  # noqa: E402

MATCH = "(3) Inbox"
HZ = os.sysconf("SC_CLK_TCK")
EPI_ID = "org.gnome.Epiphany.WebApp_perftest"
BASELINES = ("chromium", "epiphany", "wkshell", "wklike")
# What the program is held to, against the baselines of the same run:
# (what, key, baseline, largest ratio allowed).
TARGETS = (
    ("ready no later than the WebKitGTK window set up like it", "ready_ms", "wklike", 1.00),
    ("ready no later than the bare WebKitGTK window", "ready_ms", "wkshell", 1.00),
    ("ready no later than Chromium app mode", "ready_ms", "chromium", 1.00),
    ("PSS at most 0.70 x Chromium app mode", "pss_mib", "chromium", 0.70),
    ("idle CPU no more than Chromium app mode", "idle_cpu_s", "chromium", 1.00),
)
UNITS = {"ready_ms": "{:.0f} ms", "pss_mib": "{:.0f} MiB", "idle_cpu_s": "{:.3f} s"}

BUILTIN = {
    "chromium": {
        "cmd": "chromium --app={url} --user-data-dir={profile} --no-first-run --disable-gpu "
               "--disable-background-networking --disable-component-update --disable-sync "
               "--no-sandbox",
        "size": "deb:chromium,chromium-common",
    },
    "epiphany": {
        "cmd": "epiphany --application-mode --profile={home}/.local/share/" + EPI_ID + " {url}",
        "setup": "epiphany-webapp",
        "size": "deb:epiphany-browser,epiphany-browser-data",
    },
    "wkshell": {
        "cmd": BIN + "/wkshell {url}",
        "size": "file:" + BIN + "/wkshell",
    },
    # The same window with the engine set up as the program sets it up (sandbox,
    # website data on disk, compositing as the program chooses it): the
    # difference to the program is the program's own work.
    "wklike": {
        "cmd": BIN + "/wkshell --like-murvo {url}",
        "size": "file:" + BIN + "/wkshell",
    },
}


# ---------------------------------------------------------------- /proc helpers
def now():
    return time.monotonic_ns()


def proc_table():
    """{pid: ppid} for every process visible now."""
    t = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/stat") as f:
                    t[int(name)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    return t


def descendants(root, include_root=True):
    kids = {}
    for pid, ppid in proc_table().items():
        kids.setdefault(ppid, []).append(pid)
    out, stack = [], [root]
    while stack:
        p = stack.pop()
        out.append(p)
        stack.extend(kids.get(p, []))
    return out if include_root else out[1:]


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def stat_ticks(pid):
    """utime+stime (own, incl. dead threads) and cutime+cstime (reaped children), ticks."""
    with open(f"/proc/{pid}/stat") as f:
        x = f.read().rsplit(")", 1)[1].split()
    return int(x[11]) + int(x[12]), int(x[13]) + int(x[14])


def cpu_clock_ns(pid):
    """Process-wide CPU time (all threads, incl. exited ones) at ns resolution: the
    same scheduler counter utime+stime is derived from, read via the process CPU
    clock (clock_getcpuclockid(pid) == ((~pid) << 3) | CPUCLOCK_SCHED)."""
    return time.clock_gettime_ns(((~pid) << 3) | 2)


def tree_cpu(pids):
    """(stat-based seconds, precise seconds) summed over pids. Children already
    reaped inside the tree are included through their parent's cutime+cstime,
    so CPU of processes that exit during the window is not lost."""
    st, pr = 0, 0
    for p in pids:
        try:
            own, children = stat_ticks(p)
            pr += cpu_clock_ns(p) + children * 1e9 / HZ
            st += own + children
        except (OSError, IndexError, ValueError):
            pass
    return st / HZ, pr / 1e9


def rollup(pid):
    r = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 3 and parts[2] == "kB":
                    r[parts[0].rstrip(":")] = int(parts[1])
    except OSError:
        pass
    return r


def tree_mem(pids):
    m = dict.fromkeys(("rss_kb", "pss_kb", "uss_kb", "pss_anon_kb", "pss_file_kb",
                       "pss_shmem_kb"), 0)
    procs = []
    for p in pids:
        r = rollup(p)
        if not r:
            continue
        m["rss_kb"] += r.get("Rss", 0)
        m["pss_kb"] += r.get("Pss", 0)
        m["uss_kb"] += r.get("Private_Clean", 0) + r.get("Private_Dirty", 0)
        m["pss_anon_kb"] += r.get("Pss_Anon", 0)
        m["pss_file_kb"] += r.get("Pss_File", 0)
        m["pss_shmem_kb"] += r.get("Pss_Shmem", 0)
        procs.append((p, comm(p), r.get("Pss", 0)))
    m["procs"] = procs
    return m


ENGINE_FILES = ("libwebkit2gtk-4.1.so", "libwebkitgtk-6.0.so", "libjavascriptcoregtk",
                "/usr/lib/chromium/")


def engine_sharers():
    """Processes outside this harness that map a web-engine library. They share
    (and so shrink) the file-backed part of the tree's PSS: a noise indicator."""
    mine = set(descendants(os.getpid()))
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) in mine or name == "1":
            continue
        try:
            with open(f"/proc/{name}/maps") as f:
                if any(e in line for line in f for e in ENGINE_FILES):
                    found.append(f"{name}:{comm(int(name))}")
        except OSError:
            pass
    return found


def sys_cpu():
    """(busy, total) jiffies over all CPUs from /proc/stat: host-load indicator."""
    with open("/proc/stat") as f:
        v = [int(x) for x in f.readline().split()[1:]]
    idle = v[3] + v[4]
    total = sum(v[:8])
    return total - idle, total


# ------------------------------------------------------------- process control
def set_subreaper():
    # Orphans of the helpers we start (Xvfb, dbus, xwatch) re-parent to us, so we
    # can find and end them by PID; the peer's own tree re-parents to bin/spawn.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER


def signal_pid(pid, sig, ancestor):
    """Signal pid only if it is (still) a descendant of ancestor; pidfd makes the
    check-then-signal race-free against PID reuse."""
    try:
        fd = os.pidfd_open(pid)
    except OSError:
        return
    try:
        if pid in descendants(ancestor):
            signal.pidfd_send_signal(fd, sig)
    except OSError:
        pass
    finally:
        os.close(fd)


def end_tree(root_popen, grace=5.0, reaper=False):
    """SIGTERM every process of the tree (by PID), wait, then SIGKILL leftovers.
    reaper=True: root is bin/spawn, which exits by itself once its tree is gone."""
    root = root_popen.pid
    me = os.getpid()
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5.0)):
        if root_popen.poll() is not None:
            break
        for p in reversed(descendants(root, include_root=not reaper)):
            signal_pid(p, sig, me)
        try:
            root_popen.wait(timeout=wait)
        except subprocess.TimeoutExpired:
            pass
    if root_popen.poll() is None:
        signal_pid(root, signal.SIGKILL, me)
        root_popen.wait()


def end_stray_children():
    """Anything still below us (re-parented orphans of helpers) is ours: end it."""
    me = os.getpid()
    for sig in (signal.SIGTERM, signal.SIGKILL):
        left = descendants(me, include_root=False)
        if not left:
            return
        for p in reversed(left):
            signal_pid(p, sig, me)
        time.sleep(1.0)
        while True:  # reap what we can
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                break
            if pid == 0:
                break


# ------------------------------------------------------------------- one run
def setup_epiphany_webapp(home, url):
    """A web-app profile as GNOME Web expects it: profile dir with a .app marker,
    plus the app's .desktop file where its dynamic-launcher lookup finds it."""
    prof = os.path.join(home, ".local/share", EPI_ID)
    os.makedirs(prof)
    open(os.path.join(prof, ".app"), "w").close()
    apps = os.path.join(home, ".local/share/xdg-desktop-portal/applications")
    os.makedirs(apps)
    with open(os.path.join(apps, EPI_ID + ".desktop"), "w") as f:
        f.write("[Desktop Entry]\nName=Inbox\nType=Application\nTerminal=false\n"
                f"Exec=epiphany --application-mode --profile={prof} {url}\n"
                f"StartupWMClass={EPI_ID}\nIcon=web-browser\n")


def start_with_fd(argv, env, log, what):
    """Start a helper that reports readiness by writing to an fd we hand it."""
    r, w = os.pipe()
    p = subprocess.Popen([a.replace("{fd}", str(w)) for a in argv], pass_fds=[w], env=env,
                         stdout=log if what == "dbus" else subprocess.DEVNULL, stderr=log)
    os.close(w)
    buf = b""
    deadline = time.time() + 15
    while b"\n" not in buf and time.time() < deadline:
        chunk = os.read(r, 4096)
        if not chunk:
            break
        buf += chunk
    os.close(r)
    if b"\n" not in buf:
        raise RuntimeError(f"{what} did not start")
    return p, buf.decode().strip()


def one_run(peer, idx, srv, args, outdir):
    rdir = os.path.join(outdir, f"{peer['name']}-{idx}")
    home = os.path.join(rdir, "home")
    prof = os.path.join(rdir, "profile")
    os.makedirs(os.path.join(home, "run"), mode=0o700)
    os.makedirs(prof)
    env = {
        "PATH": "/usr/local/bin:/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": home,
        "XDG_CONFIG_HOME": home + "/.config", "XDG_CACHE_HOME": home + "/.cache",
        "XDG_DATA_HOME": home + "/.local/share", "XDG_STATE_HOME": home + "/.local/state",
        "XDG_RUNTIME_DIR": home + "/run",
    }
    res = {"peer": peer["name"], "run": idx, "dir": rdir}
    log = open(os.path.join(rdir, "helpers.log"), "w")
    xvfb = bus = xw = app = None
    try:
        xvfb, dnum = start_with_fd(["Xvfb", "-displayfd", "{fd}", "-screen", "0", "1920x1080x24",
                                    "-nolisten", "tcp", "-noreset"], env, log, "Xvfb")
        env["DISPLAY"] = ":" + dnum
        bus, addr = start_with_fd(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                   "--print-address={fd}"], env, log, "dbus")
        env["DBUS_SESSION_BUS_ADDRESS"] = addr
        sub = {"url": srv.url, "profile": prof, "home": home}

        def fill(text):  # plain replacement: other braces in commands stay untouched
            for k, v in sub.items():
                text = text.replace("{" + k + "}", v)
            return text
        env.update({k: fill(v) for k, v in peer.get("env", {}).items()})
        if peer.get("setup") == "epiphany-webapp":
            setup_epiphany_webapp(home, srv.url)
        elif peer.get("setup"):
            subprocess.run(["sh", "-c", fill(peer["setup"])], env=env, check=True,
                           stdout=log, stderr=log, timeout=60)
        xlog = os.path.join(rdir, "xwatch.log")
        xw = subprocess.Popen([BIN + "/xwatch", MATCH], env=env, stdout=open(xlog, "w"),
                              stderr=log)
        deadline = time.time() + 10
        while not open(xlog).read().startswith("ready") and time.time() < deadline:
            time.sleep(0.01)
        time.sleep(0.5)  # let Xvfb and the bus go quiet before the clock starts
        x_before = rollup(xvfb.pid)
        argv = [fill(a) for a in shlex.split(peer["cmd"])]
        res["argv"] = argv
        evfile = os.path.join(rdir, "spawn.events")
        loadmark = os.path.join(rdir, "loadmark.events")
        t_launch = now()
        app = subprocess.Popen([BIN + "/spawn", evfile] + argv,
                               env=dict(env, BENCH_PRELOAD=BIN + "/loadmark.so",
                                        BENCH_LOADMARK=loadmark),
                               stdout=open(os.path.join(rdir, "stdout.log"), "w"),
                               stderr=open(os.path.join(rdir, "stderr.log"), "w"))
        deadline = t_launch + int(args.timeout * 1e9)
        while True:  # wait for the beacon; stop early if the whole tree is gone
            ev = srv.wait_for(lambda e: e[1] == "POST" and e[2].startswith("/ready"), t_launch,
                              min(deadline, now() + 200_000_000))
            if ev is not None or now() >= deadline or app.poll() is not None:
                break
        if ev is not None:  # whole-tree CPU spent from exec to ready
            res["startup_cpu_s"] = tree_cpu(descendants(app.pid))[1]
        t_exec = None
        for line in open(evfile):
            f = line.split()
            if f[0] == "exec":
                t_exec = int(f[1])
        if t_exec is None:
            raise RuntimeError("exec not recorded")
        seen = srv.events_since(t_exec)
        with open(os.path.join(rdir, "server.events"), "w") as f:  # for reading a run later
            for e in seen:
                f.write(f"{(e[0] - t_exec) / 1e6:.1f} {e[1]} {e[2]}\n")
        reqs = [e for e in seen if e[1] == "GET"]
        if reqs:
            res["first_request_ms"] = (reqs[0][0] - t_exec) / 1e6
        for key, pred in (("connect_ms", lambda e: e[1] == "CONNECT"),
                          ("tls_ms", lambda e: e[1] == "TLS"),
                          ("get_root_ms", lambda e: e[1] == "GET" and e[2] == "/")):
            hit = next((e for e in seen if pred(e)), None)
            if hit:
                res[key] = (hit[0] - t_exec) / 1e6
        if os.path.exists(loadmark):
            marks = [line.split() for line in open(loadmark)]
            if marks:
                res["load_uri_ms"] = (int(marks[0][1]) - t_exec) / 1e6
        tls_errors = [e[2] for e in srv.events_since(t_exec) if e[1] == "TLSERR"]
        if tls_errors:  # a peer that does not trust the test CA never sends the beacon
            res["tls_errors"] = tls_errors[:3]
        if ev is None:
            res["error"] = (f"no /ready beacon within {args.timeout} s" if app.poll() is None
                            else f"process tree exited before ready (rc={app.returncode})")
        else:
            t_ready = ev[0]
            res["ready_ms"] = (t_ready - t_exec) / 1e6
            try:
                res["page"] = json.loads(ev[3])
            except ValueError:
                pass
            # The page's clock starts when its navigation started; the beacon
            # left at its "now" and arrives within a millisecond on loopback.
            page = res.get("page") or {}
            if isinstance(page.get("now"), (int, float)):
                origin_ms = res["ready_ms"] - page["now"]
                if isinstance(page.get("head"), (int, float)):
                    res["head_ms"] = origin_ms + page["head"]
                nav = page.get("nav") or {}
                if isinstance(nav.get("responseStart"), (int, float)):
                    res["response_ms"] = origin_ms + nav["responseStart"]
            time.sleep(max(0.0, (t_ready + args.settle * 1e9 - now()) / 1e9))
            tree = descendants(app.pid, include_root=False)
            m = tree_mem(tree)
            if args.smaps:  # where the memory is, mapping by mapping, for later reading
                for pid, name, _ in m["procs"]:
                    try:
                        shutil.copyfile(f"/proc/{pid}/smaps",
                                        os.path.join(rdir, f"smaps.{pid}.{name.replace('/', '_')}"))
                    except OSError:
                        pass  # the process went away between the sample and the copy
            res.update(rss_mib=m["rss_kb"] / 1024, pss_mib=m["pss_kb"] / 1024,
                       uss_mib=m["uss_kb"] / 1024, nproc=len(m["procs"]), procs=m["procs"])
            xm = rollup(xvfb.pid)
            res["xvfb_drss_mib"] = (xm.get("Rss", 0) - x_before.get("Rss", 0)) / 1024
            res.update({k.replace("_kb", "_mib"): m[k] / 1024
                        for k in ("pss_anon_kb", "pss_file_kb", "pss_shmem_kb")})
            # D-Bus-activated services (a11y bus, portals, dconf...) are not the peer's
            # children: dbus-daemon double-forks them, so they re-parent to us.
            known = set(descendants(app.pid)) | {xvfb.pid, xw.pid, bus.pid}
            bm = tree_mem([p for p in descendants(os.getpid(), include_root=False)
                           if p not in known])
            res["bus_services"] = bm["procs"]
            res["bus_services_pss_mib"] = bm["pss_kb"] / 1024
            res["outside_engine_procs"] = engine_sharers()
            # idle CPU window (the tree is re-enumerated at both ends)
            c0 = tree_cpu(descendants(app.pid)), tree_cpu([xvfb.pid]), now(), sys_cpu()
            time.sleep(args.idle)
            c1 = tree_cpu(descendants(app.pid)), tree_cpu([xvfb.pid]), now(), sys_cpu()
            busy, total = c1[3][0] - c0[3][0], c1[3][1] - c0[3][1]
            res["host_busy_pct"] = 100.0 * busy / total if total else None
            res["idle_window_s"] = (c1[2] - c0[2]) / 1e9
            res["idle_cpu_stat_s"] = c1[0][0] - c0[0][0]
            res["idle_cpu_s"] = c1[0][1] - c0[0][1]
            res["xvfb_idle_cpu_s"] = c1[1][1] - c0[1][1]
            subprocess.run(["import", "-display", env["DISPLAY"], "-window", "root",
                            os.path.join(rdir, "screen.png")], stdout=log, stderr=log)
        for line in open(evfile):
            f = line.split()
            if f[0] == "exit":  # launched process exited while its tree lived on
                res["main_exit_ms"] = (int(f[1]) - t_exec) / 1e6
                res["note"] = f"launched process exited after {res['main_exit_ms']:.0f} ms"
        if app.poll() is not None:
            res["note"] = f"whole tree exited early, rc={app.returncode}"
        # X observations: the peer's first top-level window. (Its title is not
        # used: not every shell mirrors the page title into the window's.)
        for line in open(xlog):
            f = line.split()
            if len(f) < 5 or not f[1].isdigit() or int(f[1]) < t_exec:
                continue
            if f[0] == "map" and f[4] == "or=0":
                res["map_ms"] = (int(f[1]) - t_exec) / 1e6
                res["window"] = f[3]
                break
    except Exception as e:  # record and carry on with the next run
        res["error"] = f"{type(e).__name__}: {e}"
    finally:
        if app:
            end_tree(app, reaper=True)
        for p in (xw, bus, xvfb):
            if p:
                end_tree(p, grace=2.0)
        end_stray_children()
        log.close()
    return res


# ------------------------------------------------------------------ reporting
COLS = [  # key, header, format
    ("map_ms", "first map ms", "{:.0f}"),
    ("first_request_ms", "1st HTTP req ms", "{:.0f}"),
    ("ready_ms", "ready (beacon) ms", "{:.0f}"),
    ("startup_cpu_s", "CPU to ready s", "{:.2f}"),
    ("rss_mib", "RSS MiB", "{:.0f}"),
    ("pss_mib", "PSS MiB", "{:.0f}"),
    ("pss_anon_mib", "PSS anon MiB", "{:.0f}"),
    ("uss_mib", "USS MiB", "{:.0f}"),
    ("nproc", "procs", "{:.0f}"),
    ("idle_cpu_s", "idle CPU s/10s", "{:.3f}"),
    ("idle_cpu_stat_s", "(stat ticks)", "{:.2f}"),
    ("xvfb_idle_cpu_s", "Xvfb idle CPU s", "{:.3f}"),
    ("xvfb_drss_mib", "Xvfb dRSS MiB", "{:.0f}"),
    ("bus_services_pss_mib", "bus svc PSS MiB", "{:.0f}"),
    ("host_busy_pct", "host busy %", "{:.0f}"),
]


def cell(vals, fmt):
    if not vals:
        return "-"
    med = statistics.median(vals)
    return f"{fmt.format(med)} [{fmt.format(min(vals))}-{fmt.format(max(vals))}]"


def summarize(peers, results, sizes, args):
    lines = []
    hdr = ["peer", "ok/runs"]
    for c in COLS:
        hdr.append(c[1])
        if c[0] == "pss_mib":
            hdr.append("PSS MiB, no outside engine procs")
    hdr.append("window")
    lines.append("| " + " | ".join(hdr) + " |")
    lines.append("|" + "---|" * len(hdr))
    for p in peers:
        rs = [r for r in results if r["peer"] == p["name"] and not r.get("warmup")]
        ok = [r for r in rs if "error" not in r]
        row = [p["name"], f"{len(ok)}/{len(rs)}"]
        for key, _, fmt in COLS:
            row.append(cell([r[key] for r in ok if key in r], fmt))
            if key == "pss_mib":  # file-backed PSS shrinks when others map the same engine
                alone = [r[key] for r in ok if key in r and not r.get("outside_engine_procs")]
                row.append(cell(alone, fmt) + f" n={len(alone)}")
        row.append(",".join(sorted({r.get("window") or "?" for r in ok})) or "-")
        lines.append("| " + " | ".join(row) + " |")
    lines.append("")
    lines.append("Cells: median [min-max] over measured runs (warm-up runs excluded). "
                 f"Memory at ready+{args.settle:g}s; idle CPU over the next {args.idle:g}s. "
                 "'no outside engine procs': only runs where no process outside this "
                 "harness mapped a web-engine library at the memory sample.")
    lines.append("")
    lines.append("| peer | installed beyond system webview | detail |")
    lines.append("|---|---|---|")
    for p in peers:
        s = sizes.get(p["name"]) or {}
        lines.append(f"| {p['name']} | {s.get('headline', '-')} | {s.get('detail', '')} |")
    lines.extend(phases(peers, results))
    lines.extend(ratios(peers, results, args))
    errs = [r for r in results if "error" in r]
    if errs:
        lines.append("")
        lines.append("Failed runs:")
        for r in errs:
            lines.append(f"- {r['peer']} run {r['run']}: {r['error']} ({r['dir']})")
    lines.append("")
    lines.append("Commands:")
    for p in peers:
        lines.append(f"- {p['name']}: {p['cmd']}")
    return "\n".join(lines)


# Start-up phases: (header, from, to); each cell is the median over the runs of
# (to - from), so the rows need not add up exactly.
PHASES = (
    ("exec -> load_uri", None, "load_uri_ms"),
    ("load_uri -> 1st TCP connect", "load_uri_ms", "connect_ms"),
    ("1st TCP connect -> TLS done", "connect_ms", "tls_ms"),
    ("load_uri -> GET /", "load_uri_ms", "get_root_ms"),
    ("GET / -> response start", "get_root_ms", "response_ms"),
    ("response start -> page's first script", "response_ms", "head_ms"),
    ("GET / -> page's first script", "get_root_ms", "head_ms"),
    ("first script -> ready", "head_ms", "ready_ms"),
    ("exec -> GET /", None, "get_root_ms"),
    ("exec -> ready", None, "ready_ms"),
)


def phases(peers, results):
    out = ["", "Start-up phases, ms (median [min-max] of each difference over the measured runs; "
           "load_uri only for WebKit peers):", "",
           "| phase | " + " | ".join(p["name"] for p in peers) + " |",
           "|---|" + "---|" * len(peers)]
    for header, start, end in PHASES:
        row = [header]
        for p in peers:
            vals = [r[end] - (r[start] if start else 0) for r in results
                    if r["peer"] == p["name"] and not r.get("warmup") and "error" not in r
                    and end in r and (start is None or start in r)]
            row.append(cell(vals, "{:.0f}"))
        out.append("| " + " | ".join(row) + " |")
    return out


def median_of(results, name, key, alone=False):
    """Median over the measured runs; alone=True keeps only the runs in which no
    process outside the harness mapped a web-engine library (see engine_sharers)."""
    vals = [r[key] for r in results
            if r["peer"] == name and not r.get("warmup") and "error" not in r and key in r
            and not (alone and r.get("outside_engine_procs"))]
    return statistics.median(vals) if vals else None


def ratios(peers, results, args):
    """Each subject's medians over each baseline's medians (same run, same page),
    then the targets, met or not. Medians over the measured runs only."""
    names = [p["name"] for p in peers]
    subjects = args.subject or [n for n in names if n not in BASELINES]
    bases = [n for n in names if n in BASELINES]
    if not subjects or not bases:
        return []
    out = ["", "Ratios (subject median / baseline median):", "",
           "| subject | baseline | ready | PSS | PSS, no outside engine procs | PSS anon "
           "| idle CPU |", "|---|---|---|---|---|---|---|"]
    for s in subjects:
        for b in bases:
            row = [s, b]
            for key, alone in (("ready_ms", False), ("pss_mib", False), ("pss_mib", True),
                               ("pss_anon_mib", False), ("idle_cpu_s", False)):
                sv, bv = median_of(results, s, key, alone), median_of(results, b, key, alone)
                row.append(f"{sv / bv:.2f}" if sv is not None and bv else "-")
            out.append("| " + " | ".join(row) + " |")
    out += ["", "Targets:", ""]
    for s in subjects:
        for what, key, base, limit in TARGETS:
            sv, bv = median_of(results, s, key), median_of(results, base, key)
            if sv is None or not bv:
                verdict = f"not measured ({base} {'missing' if base not in names else 'failed'})"
            else:
                unit = UNITS[key]
                verdict = (f"{'met' if sv <= limit * bv else 'NOT met'}: {unit.format(sv)} vs "
                           f"{base} {unit.format(bv)}, ratio {sv / bv:.2f} (limit {limit:.2f})")
            if key == "pss_mib":  # the same, free of the sharing noise, where there are such runs
                sa, ba = median_of(results, s, key, True), median_of(results, base, key, True)
                if sa is not None and ba:
                    verdict += (f"; runs with no outside engine procs: {sa:.0f} vs {ba:.0f} MiB, "
                                f"ratio {sa / ba:.2f} ({'met' if sa <= limit * ba else 'NOT met'})")
            out.append(f"- {s}: {what}: {verdict}")
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("peers", nargs="*")
    ap.add_argument("-n", "--runs", type=int, default=5)
    ap.add_argument("-w", "--warmup", type=int, default=1)
    ap.add_argument("--settle", type=float, default=5.0)
    ap.add_argument("--idle", type=float, default=10.0)
    ap.add_argument("--timeout", type=float, default=60.0)
    ap.add_argument("--size", action="append", default=[])
    ap.add_argument("--setup", action="append", default=[])
    ap.add_argument("--env", action="append", default=[])
    ap.add_argument("-o", "--out")
    ap.add_argument("--murvo")
    ap.add_argument("--subject", action="append", default=[])
    ap.add_argument("--plain", action="store_true")
    ap.add_argument("--smaps", action="store_true")
    args = ap.parse_intermixed_args()  # peers and options in any order
    set_subreaper()

    peers = []
    builtin = dict(BUILTIN)
    if args.murvo:
        exe = os.path.abspath(args.murvo)
        # The start page goes straight to an https rehearsal address given here.
        builtin["murvo"] = {"cmd": shlex.quote(exe), "env": {"MURVO_SHELL_URL": "{url}"},
                            "size": f"file:{exe},{os.path.dirname(exe)}/web-extensions"}
    for arg in args.peers or ["murvo", "chromium", "epiphany", "wkshell", "wklike"]:
        if arg in builtin:
            peers.append(dict(builtin[arg], name=arg))
        elif arg == "murvo":
            sys.exit("peer murvo needs --murvo PATH (measure.sh builds and passes it)")
        elif "=" in arg:
            name, cmd = arg.split("=", 1)
            exe = shlex.split(cmd)[0]
            exe = shutil.which(exe) or exe
            peers.append({"name": name, "cmd": cmd, "size": "file:" + exe})
        else:
            sys.exit(f"unknown peer {arg!r}: use a built-in name or NAME='COMMAND'")
    byname = {p["name"]: p for p in peers}
    for opt, key in ((args.size, "size"), (args.setup, "setup")):
        for s in opt:
            name, val = s.split("=", 1)
            byname[name][key] = val
    for s in args.env:
        name, kv = s.split(":", 1)
        k, v = kv.split("=", 1)
        byname[name]["env"] = dict(byname[name].get("env", {}), **{k: v})

    out = args.out or os.path.join(WORK, "results", time.strftime("%Y%m%d-%H%M%S"))
    os.makedirs(out)
    tls_dir, host = os.environ.get("BENCH_TLS_DIR"), os.environ.get("BENCH_HOST")
    if not tls_dir:
        sys.exit("harness.py: run it through measure.sh, which sets up TLS and the namespaces")
    srv = AppServer(os.path.join(WORK, "app"), cert=os.path.join(tls_dir, "server.pem"),
                    key=os.path.join(tls_dir, "server.key"), host_name=host)
    plain = AppServer(os.path.join(WORK, "app")) if args.plain else None
    with open(os.path.join(tls_dir, "spki.txt")) as f:
        spki = f.read().strip()
    for p in peers:
        p["server"] = plain if plain and p["name"] in BASELINES else srv
        if p["name"] == "chromium" and p["server"] is srv:
            # Chromium keeps its own trust store; this accepts the one test key
            # (it needs --user-data-dir, which the command has) and nothing else.
            p["cmd"] += " --ignore-certificate-errors-spki-list=" + spki
    print(f"# results in {out}; app at {srv.url}" + (f" and {plain.url}" if plain else ""),
          flush=True)
    sizes = {p["name"]: disksize.describe(p["size"]) for p in peers}
    results = []
    with open(os.path.join(out, "runs.jsonl"), "w") as jf:
        for rnd in range(args.warmup + args.runs):  # round-robin: spreads drift over peers
            for p in peers:
                r = one_run(p, rnd, p["server"], args, out)
                r["warmup"] = rnd < args.warmup
                results.append(r)
                jf.write(json.dumps(r) + "\n")
                jf.flush()
                brief = {k: (round(v, 3) if isinstance(v, float) else v) for k, v in r.items()
                         if k in ("map_ms", "get_root_ms", "ready_ms", "pss_mib", "idle_cpu_s",
                                  "error", "note")}
                print(f"# {p['name']} run {rnd}{' (warm-up)' if r['warmup'] else ''}: {brief}",
                      flush=True)
    text = summarize(peers, results, sizes, args)
    with open(os.path.join(out, "summary.md"), "w") as f:
        f.write(text + "\n")
    print(text)


if __name__ == "__main__":
    main()
