"""What publishing to the Lab Streaming Layer costs the tool: `record --sim PLATES --rate 1000`
without `--lsl`, and with it and one inlet (the kit's lsl-inlet, in its own process) taking
every stream, the tool's CPU time (user + system, all its threads, liblsl's included) over a
window of the run after the plates have started, runs of the two kinds taking turns.

usage: lsl_publish_cost.py TOOL KIT [--plates 16] [--seconds 20] [--runs 3] [--chunk-ms MS] [--threads]

KIT is a liblsl tree with bin/lsl-inlet and lsl_api.cfg (scripts/lsl-kit.sh prints one).
--chunk-ms passes --lsl-chunk (the tool's default otherwise).
--threads adds each run's CPU per thread name (liblsl's threads are named after their work).
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")


def user_system_of(path):
    """utime and stime in seconds from a /proc stat file (the name may hold spaces)."""
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) / TICKS, int(fields[12]) / TICKS


def cpu_of(path):
    return sum(user_system_of(path))


def threads_of(pid):
    seen = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            seen[tid] = (name + (" (main)" if tid == str(pid) else ""), cpu_of(f"/proc/{pid}/task/{tid}/stat"))
        except OSError:
            pass  # a thread that ended between the listing and the read
    return seen


def wait_for_rows(output, log, seconds):
    """Until the recording grows: the plates have started (after the inlet connected)."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        part = output + ".part"  # the name the recording has while it runs
        if os.path.exists(part) and os.path.getsize(part) > 100_000:
            return
        time.sleep(0.05)
    sys.exit("the recording never started: " + open(log).read()[-2000:])


def one_run(args, publish, work):
    duration = args.warmup + args.seconds + 5
    output = os.path.join(work, f"run{time.monotonic_ns()}.csv")
    command = [args.tool, "record", "--sim", str(args.plates), "--rate", "1000", "--duration", str(duration),
               "--output", output, "--no-zero"]
    inlet = None
    if publish:
        command += ["--lsl", "--lsl-wait", "30"]
        if args.chunk_ms is not None:
            command += ["--lsl-chunk", str(args.chunk_ms)]
        inlet = subprocess.Popen([os.path.join(args.kit, "bin", "lsl-inlet"), "--streams", str(args.plates + 1),
                                  "--resolve", "30", "--seconds", str(duration + 40)],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    log = os.path.join(work, "log.txt")
    tool = subprocess.Popen(command, stdout=open(log, "w"), stderr=subprocess.STDOUT)
    try:
        wait_for_rows(output, log, 90)
        time.sleep(args.warmup)
        before, threads_before = user_system_of(f"/proc/{tool.pid}/stat"), threads_of(tool.pid)
        time.sleep(args.seconds)
        after, threads_after = user_system_of(f"/proc/{tool.pid}/stat"), threads_of(tool.pid)
        tool.wait(timeout=duration + 60)
        os.remove(output)
    finally:
        for p in (tool, inlet):
            if p is not None and p.poll() is None:
                p.kill()
                p.wait()
    by_name = {}
    for tid, (name, cpu) in threads_after.items():
        by_name[name] = by_name.get(name, 0) + cpu - threads_before.get(tid, (name, 0))[1]
    user, system = (100 * (a - b) / args.seconds for a, b in zip(after, before))
    return user + system, user, system, {k: 100 * v / args.seconds for k, v in by_name.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("kit")
    parser.add_argument("--plates", type=int, default=16)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--warmup", type=float, default=3)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--chunk-ms", type=float)
    parser.add_argument("--threads", action="store_true")
    args = parser.parse_args()
    os.environ["LSLAPICFG"] = os.path.join(args.kit, "lsl_api.cfg")
    results = {False: [], True: []}
    with tempfile.TemporaryDirectory() as work:
        for _ in range(args.runs):
            for publish in (False, True):
                share, user, system, threads = one_run(args, publish, work)
                results[publish].append(share)
                print(f"{'publishing' if publish else 'not publishing'}: {share:.2f} % of a core "
                      f"(user {user:.2f}, system {system:.2f})", flush=True)
                if args.threads:
                    for name, t in sorted(threads.items(), key=lambda item: -item[1]):
                        print(f"    {name:16} {t:6.2f} %")
    plain, published = results[False], results[True]
    added = [p - q for p, q in zip(published, plain)]
    print(f"not publishing {min(plain):.2f}-{max(plain):.2f} %, publishing {min(published):.2f}-{max(published):.2f} %, "
          f"added {min(added):.2f}-{max(added):.2f} % of a core (runs taken in turn)")


main()
