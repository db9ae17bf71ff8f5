#!/usr/bin/python3
"""ariv end to end: every FTP command against vsftpd (pyftpdlib when not
root or vsftpd is not installed), the HTTP download against nginx, with the exit codes of success,
failure and usage errors; the password's sources and its masking; the
progress bar under a pseudo-terminal and its absence without one.

    ariv_test.py --ariv PATH --fixtures DIR

The servers are the test fixtures, started here on loopback and stopped at
the end; every run of ariv and every wait is bounded in time."""
import argparse
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ARIV = None
FIXTURES = None
WORK = None
FTP = None
NGINX = None
SYSTEM_PYTHON = "/usr/bin/python3"
USER = "anna"
PASSWORD = "pw-Zq8rT3x"
RUN_TIMEOUT = 60  # seconds for one run of ariv
SERVER_START_TIMEOUT = 30
# Generous bounds for runs that must not hang; a normal one takes well under a second.
QUICK_RUN_BOUND = 30.0


class Server:
    """A fixture server in its own process group, its port read from its port file."""

    def __init__(self, argv, port_file):
        self.port_file = port_file
        self.process = subprocess.Popen(argv, start_new_session=True, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        deadline = time.monotonic() + SERVER_START_TIMEOUT
        while not os.path.exists(port_file):
            if self.process.poll() is not None:
                raise RuntimeError("server exited: %s" % self.process.stderr.read().decode(errors="replace"))
            if time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("server did not start: %s" % argv)
            time.sleep(0.05)
        with open(port_file) as f:
            self.port = int(f.read())

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait(10)
        self.process.stderr.close()


class Run:
    def __init__(self, code, out, err, seconds):
        self.code, self.out, self.err, self.seconds = code, out, err, seconds

    def __repr__(self):
        return "exit %d\nstdout: %r\nstderr: %r" % (self.code, self.out[:2000], self.err[:2000])


def base_env(home, password=PASSWORD):
    # The library's temporary folder goes under the test's own folder.
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "LANG": "C",
           "TMPDIR": os.path.join(WORK, "tmp")}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LD_LIBRARY_PATH"):
        if name in os.environ:
            env[name] = os.environ[name]
    if password is not None:
        env["ARIV_PASSWORD"] = password
    return env


def ariv(*args, stdin=b"", env=None, home=None, cwd=None):
    started = time.monotonic()
    done = subprocess.run([ARIV, *args], input=stdin, capture_output=True, timeout=RUN_TIMEOUT,
                          env=env if env is not None else base_env(home), cwd=cwd)
    return Run(done.returncode, done.stdout, done.stderr.decode(errors="replace"), time.monotonic() - started)


def ariv_on_terminal(args, env, stdin_terminal=False, answer=None, deadline_seconds=RUN_TIMEOUT):
    """Runs ariv with standard error (and, if asked, standard input) on a
    pseudo-terminal; answers a password prompt when one appears. Returns the
    run, with everything the terminal received as its err."""
    master, slave = pty.openpty()
    started = time.monotonic()
    # Standard output into a file: it is read once ariv has ended.
    out_file = tempfile.TemporaryFile(dir=WORK)
    process = subprocess.Popen([ARIV, *args], stdin=slave if stdin_terminal else subprocess.DEVNULL,
                               stdout=out_file, stderr=slave, env=env)
    os.close(slave)
    received = b""
    answered = False
    deadline = started + deadline_seconds
    try:
        while True:
            if time.monotonic() > deadline:
                process.kill()
                raise AssertionError("ariv did not end in time; terminal got %r" % received)
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # the terminal closed with the process
                    chunk = b""
                received += chunk
                if answer is not None and not answered and b"Password for" in received:
                    os.write(master, answer.encode() + b"\n")
                    answered = True
                if not chunk and process.poll() is not None:
                    break
            elif process.poll() is not None:
                break
        process.wait(10)
        out_file.seek(0)
        out = out_file.read()
    finally:
        os.close(master)
        out_file.close()
    return Run(process.returncode, out, received.decode(errors="replace"), time.monotonic() - started)


class ArivTestBase(unittest.TestCase):
    work = None
    ftp = None
    root = None
    home = None
    url = None

    def local(self, name):
        return local_path(name)

    def remote(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def assertExit(self, run, code):
        self.assertEqual(run.code, code, run)
        self.assertLess(run.seconds, QUICK_RUN_BOUND, run)

    def assertNoPassword(self, run):
        self.assertNotIn(PASSWORD, run.err)
        self.assertNotIn(PASSWORD.encode(), run.out)


def setUpModule():
    # unittest skips tearDownModule when this fails: what was started is stopped here then.
    try:
        start_servers()
    except BaseException:
        tearDownModule()
        raise


def start_servers():
    global WORK, FTP, NGINX, FTP_KIND
    WORK = tempfile.mkdtemp(prefix="ariv-test-")
    os.chmod(WORK, 0o755)
    for folder in ("root", "local", "home", "web", "nginx", "tmp"):
        os.mkdir(os.path.join(WORK, folder))
    os.chmod(os.path.join(WORK, "home"), 0o700)
    port_file = os.path.join(WORK, "ftp-port")
    account = ["--root", os.path.join(WORK, "root"), "--user", USER, "--password", PASSWORD,
               "--port-file", port_file, "--lifetime", "600"]
    # vsftpd needs root (PAM, chroot); without it, or without root, pyftpdlib.
    if os.geteuid() == 0 and os.path.exists("/usr/sbin/vsftpd"):
        FTP_KIND = "vsftpd"
        FTP = Server([SYSTEM_PYTHON, os.path.join(FIXTURES, "vsftpd_server.py"), *account], port_file)
    else:
        FTP_KIND = "pyftpdlib"
        FTP = Server([SYSTEM_PYTHON, os.path.join(FIXTURES, "pyftpdlib_server.py"), *account], port_file)
    print("FTP server: %s on port %d" % (FTP_KIND, FTP.port), file=sys.stderr)
    web = os.path.join(WORK, "web")
    with open(os.path.join(web, "small.txt"), "w") as f:
        f.write("hello from the web server\n")
    with open(os.path.join(web, "large.bin"), "wb") as f:
        f.write(os.urandom(3 * 1024 * 1024 + 7))
    NGINX = Server([SYSTEM_PYTHON, os.path.join(FIXTURES, "nginx_server.py"), web, os.path.join(WORK, "nginx"),
                    os.path.join(WORK, "http-port")], os.path.join(WORK, "http-port"))
    ArivTestBase.work = WORK
    ArivTestBase.root = os.path.join(WORK, "root")
    ArivTestBase.home = os.path.join(WORK, "home")
    ArivTestBase.url = "ftp://%s@127.0.0.1:%d" % (USER, FTP.port)
    ArivTestBase.http = "http://127.0.0.1:%d" % NGINX.port


def tearDownModule():
    for server in (FTP, NGINX):
        if server is not None:
            server.stop()
    if WORK is not None:
        shutil.rmtree(WORK, ignore_errors=True)


def local_path(name):
    return os.path.join(WORK, "local", name)


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


class FtpCommands(ArivTestBase):
    """Each command once where it succeeds and once where it fails."""

    def run_ftp(self, *args, stdin=b""):
        return ariv(self.url, *args, stdin=stdin, home=self.home)

    def setUp(self):
        # A folder of its own per test, made through the server (vsftpd owns the root).
        self.base = "/" + self._testMethodName
        self.assertExit(self.run_ftp("mkdir", self.base), 0)

    def put_text(self, remote, data):
        local = self.local(self._testMethodName + "-" + os.path.basename(remote))
        write_file(local, data)
        self.assertExit(self.run_ftp("put", local, remote), 0)
        os.unlink(local)

    def test_ls(self):
        self.put_text(self.base + "/b.txt", b"12345")
        self.assertExit(self.run_ftp("mkdir", self.base + "/a"), 0)
        run = self.run_ftp("ls", self.base)
        self.assertExit(run, 0)
        lines = run.out.decode().splitlines()
        self.assertEqual(len(lines), 2, run)
        self.assertRegex(lines[0], r"^dir\s+\d+\s+\d{4}-\d\d-\d\d \d\d:\d\d\s+a$")
        self.assertRegex(lines[1], r"^file\s+5\s+\d{4}-\d\d-\d\d \d\d:\d\d\s+b\.txt$")
        missing = self.run_ftp("ls", self.base + "/missing")
        self.assertExit(missing, 1)
        self.assertIn("no such folder", missing.err)
        self.assertExit(self.run_ftp("mkdir", self.base + "/a/empty"), 0)
        empty = self.run_ftp("ls", self.base + "/a/empty")
        self.assertExit(empty, 0)
        self.assertEqual(empty.out, b"")
        root = self.run_ftp("ls")  # the root by default
        self.assertExit(root, 0)
        self.assertIn(self._testMethodName, root.out.decode())

    def test_exists_and_isdir(self):
        self.put_text(self.base + "/f.txt", b"x")
        cases = [
            ("exists", self.base + "/f.txt", 0, b"yes\n"),
            ("exists", self.base, 0, b"yes\n"),
            ("exists", self.base + "/none", 1, b"no\n"),
            ("isdir", self.base, 0, b"yes\n"),
            ("isdir", self.base + "/f.txt", 1, b"no\n"),
            ("isdir", self.base + "/none", 1, b"no\n"),
        ]
        for command, path, code, out in cases:
            run = self.run_ftp(command, path)
            self.assertExit(run, code)
            self.assertEqual(run.out, out, (command, path, run))
            self.assertEqual(run.err, "", (command, path, run))
            quiet = ariv("-q", self.url, command, path, home=self.home)
            self.assertExit(quiet, code)
            self.assertEqual(quiet.out, b"", (command, path, quiet))

    def test_size_and_count(self):
        self.put_text(self.base + "/f.bin", b"z" * 70000)
        self.put_text(self.base + "/empty", b"")
        self.assertExit(self.run_ftp("mkdir", self.base + "/sub"), 0)
        for path, code, out in [(self.base + "/f.bin", 0, b"70000\n"), (self.base + "/empty", 0, b"0\n"),
                                (self.base + "/none", 1, b""), (self.base + "/sub", 1, b"")]:
            run = self.run_ftp("size", path)
            self.assertExit(run, code)
            self.assertEqual(run.out, out, (path, run))
        run = self.run_ftp("count", self.base)
        self.assertExit(run, 0)
        self.assertEqual(run.out, b"2 files, 1 folders\n")
        self.assertExit(self.run_ftp("count", self.base + "/none"), 1)
        empty = self.run_ftp("count", self.base + "/sub")
        self.assertExit(empty, 0)
        self.assertEqual(empty.out, b"0 files, 0 folders\n")

    def test_folders(self):
        self.assertExit(self.run_ftp("mkdir", self.base + "/a/b/c"), 0)
        self.assertTrue(os.path.isdir(self.remote(self.base + "/a/b/c")))
        first = self.run_ftp("mkdir-new", self.base, "fresh")
        self.assertExit(first, 0)
        self.assertEqual(first.out, ("%s/fresh\n" % self.base).encode())
        second = self.run_ftp("mkdir-new", self.base, "fresh")
        self.assertExit(second, 0)
        self.assertEqual(second.out, ("%s/fresh (1)\n" % self.base).encode())
        self.assertTrue(os.path.isdir(self.remote(self.base + "/fresh (1)")))
        self.assertExit(self.run_ftp("mkdir-new", self.base + "/none/deeper", "x"), 1)
        self.assertExit(self.run_ftp("rmdir", self.base + "/a/b/c"), 0)
        self.assertFalse(os.path.exists(self.remote(self.base + "/a/b/c")))
        failed = self.run_ftp("rmdir", self.base + "/a")  # not empty
        self.assertExit(failed, 1)
        self.assertIn("rmdir %s/a failed" % self.base, failed.err)
        # The library counts a folder that is not there as removed, and one
        # that is there as created.
        self.assertExit(self.run_ftp("rmdir", self.base + "/none"), 0)
        self.assertExit(self.run_ftp("mkdir", self.base + "/a/b"), 0)

    def test_get_and_put(self):
        data = os.urandom(200000)
        source = self.local("put-source.bin")
        write_file(source, data)
        self.assertExit(self.run_ftp("put", source, self.base + "/data.bin"), 0)
        self.assertEqual(read_file(self.remote(self.base + "/data.bin")), data)
        target = self.local("got.bin")
        self.assertExit(self.run_ftp("get", self.base + "/data.bin", target), 0)
        self.assertEqual(read_file(target), data)
        # An existing local file is never overwritten.
        write_file(target, b"keep me")
        refused = self.run_ftp("get", self.base + "/data.bin", target)
        self.assertExit(refused, 1)
        self.assertIn("get %s/data.bin failed" % self.base, refused.err)
        self.assertEqual(read_file(target), b"keep me")
        missing = self.local("never.bin")
        self.assertExit(self.run_ftp("get", self.base + "/none", missing), 1)
        self.assertFalse(os.path.exists(missing))
        self.assertExit(self.run_ftp("put", self.local("no-such-file"), self.base + "/x"), 1)
        self.assertExit(self.run_ftp("put", source, self.base + "/no/such/folder/x"), 1)
        # A relative local path is taken from the current folder.
        relative = subprocess.run([ARIV, self.url, "get", self.base + "/data.bin", "relative.bin"],
                                  cwd=os.path.join(self.work, "local"), env=base_env(self.home),
                                  capture_output=True, timeout=RUN_TIMEOUT)
        self.assertEqual(relative.returncode, 0, relative)
        self.assertEqual(read_file(self.local("relative.bin")), data)

    def test_cp_and_mv(self):
        data = b"copy me\n" * 1000
        self.put_text(self.base + "/src.txt", data)
        local_copy = self.local("cp-target.txt")
        cases = [
            ("cp", self.base + "/src.txt", self.base + "/copy.txt", self.remote(self.base + "/copy.txt")),
            ("cp", self.base + "/src.txt", "local:" + local_copy, local_copy),
            ("cp", "local:" + local_copy, self.base + "/up.txt", self.remote(self.base + "/up.txt")),
            ("mv", self.base + "/copy.txt", self.base + "/moved.txt", self.remote(self.base + "/moved.txt")),
        ]
        for command, source, destination, landed in cases:
            self.assertExit(self.run_ftp(command, source, destination), 0)
            self.assertEqual(read_file(landed), data, (command, source, destination))
        self.assertFalse(os.path.exists(self.remote(self.base + "/copy.txt")))  # moved away
        self.assertTrue(os.path.exists(self.remote(self.base + "/src.txt")))
        for command in ("cp", "mv"):
            failed = self.run_ftp(command, self.base + "/none", self.base + "/x")
            self.assertExit(failed, 1)
            self.assertIn("%s %s/none %s/x failed" % (command, self.base, self.base), failed.err)
            self.assertFalse(os.path.exists(self.remote(self.base + "/x")))

    def test_cp_and_mv_take_every_remote_path_as_remote(self):
        # Paths of one character and relative ones name files in the login
        # folder, never local files (run from a folder of its own, which must stay empty).
        here = self.local("cp-cwd")
        os.makedirs(here, exist_ok=True)
        self.put_text("/a", b"one letter\n")
        self.put_text("/x.txt", b"absolute\n")
        cases = [
            ("cp", "a", "b", "/b", b"one letter\n"),
            ("cp", "/x.txt", "c", "/c", b"absolute\n"),
            ("mv", "b", "d", "/d", b"one letter\n"),
            ("cp", "c", self.base + "/e", self.base + "/e", b"absolute\n"),
        ]
        for command, source, destination, landed, data in cases:
            run = ariv(self.url, command, source, destination, home=self.home, cwd=here)
            self.assertExit(run, 0)
            self.assertEqual(read_file(self.remote(landed)), data, (command, source, destination))
        self.assertFalse(os.path.exists(self.remote("/b")))  # moved away
        self.assertEqual(os.listdir(here), [])
        for name in ("a", "c", "d", "x.txt"):
            os.remove(self.remote("/" + name))

    def test_rename_and_rm(self):
        self.put_text(self.base + "/old.txt", b"r")
        self.assertExit(self.run_ftp("rename", self.base + "/old.txt", self.base + "/new.txt"), 0)
        self.assertTrue(os.path.exists(self.remote(self.base + "/new.txt")))
        self.assertFalse(os.path.exists(self.remote(self.base + "/old.txt")))
        self.assertExit(self.run_ftp("rename", self.base + "/old.txt", self.base + "/other.txt"), 1)
        self.assertExit(self.run_ftp("rm", self.base + "/new.txt"), 0)
        self.assertFalse(os.path.exists(self.remote(self.base + "/new.txt")))
        failed = self.run_ftp("rm", self.base + "/new.txt")
        self.assertExit(failed, 1)
        self.assertIn("rm %s/new.txt failed: " % self.base, failed.err)

    def test_cat_and_write(self):
        self.assertExit(self.run_ftp("write", self.base + "/w.txt", stdin=b"line one\n"), 0)
        self.assertExit(self.run_ftp("write", self.base + "/w.txt", "--append", stdin=b"line two\n"), 0)
        run = self.run_ftp("cat", self.base + "/w.txt")
        self.assertExit(run, 0)
        self.assertEqual(run.out, b"line one\nline two\n")
        self.assertExit(self.run_ftp("write", self.base + "/w.txt", stdin=b"replaced\n"), 0)
        self.assertEqual(read_file(self.remote(self.base + "/w.txt")), b"replaced\n")
        # Empty input: an empty file, and nothing appended.
        self.assertExit(self.run_ftp("write", self.base + "/empty.txt", stdin=b"old"), 0)
        self.assertExit(self.run_ftp("write", self.base + "/empty.txt", stdin=b""), 0)
        self.assertEqual(read_file(self.remote(self.base + "/empty.txt")), b"")
        self.assertExit(self.run_ftp("write", self.base + "/w.txt", "--append", stdin=b""), 0)
        self.assertEqual(read_file(self.remote(self.base + "/w.txt")), b"replaced\n")
        binary = bytes(range(256)) * 8
        self.assertExit(self.run_ftp("write", self.base + "/bin", stdin=binary), 0)
        self.assertEqual(self.run_ftp("cat", self.base + "/bin").out, binary)
        # A missing file is no empty success.
        missing = self.run_ftp("cat", self.base + "/none")
        self.assertExit(missing, 1)
        self.assertEqual(missing.out, b"")
        self.assertIn("no such file", missing.err)
        self.assertExit(self.run_ftp("write", self.base + "/no/such/folder/w", stdin=b"x"), 1)

    def test_active_mode(self):
        self.put_text(self.base + "/f.txt", b"active")
        self.put_text(self.base + "/empty.txt", b"")
        source = self.local("active-put.txt")
        write_file(source, b"put actively")
        cases = [
            (["ls", self.base], 0, None),
            (["exists", self.base + "/f.txt"], 0, b"yes\n"),
            (["cat", self.base + "/f.txt"], 0, b"active"),
            (["cat", self.base + "/empty.txt"], 0, b""),
            (["cat", self.base + "/none"], 1, b""),
            (["put", source, self.base + "/put.txt"], 0, b""),
            (["get", self.base + "/put.txt", self.local("active-got.txt")], 0, b""),
            (["cp", self.base + "/f.txt", self.base + "/copy.txt"], 0, b""),
        ]
        for args, code, out in cases:
            run = ariv("--active", self.url, *args, home=self.home)
            self.assertExit(run, code)
            if out is not None:
                self.assertEqual(run.out, out, (args, run))
        self.assertEqual(read_file(self.local("active-got.txt")), b"put actively")
        self.assertEqual(read_file(self.remote(self.base + "/copy.txt")), b"active")


class UsageAndFailures(ArivTestBase):
    def test_usage_errors(self):
        url = self.url
        cases = [
            [],
            [url],
            [url, "frobnicate"],
            [url, "ls", "/a", "/b"],
            [url, "get", "/a"],
            [url, "mkdir-new", "/a"],
            [url, "exists"],
            ["--bogus", url, "ls"],
            [url, "ls", "--append"],
            [url, "ls", "-o", "x"],
            [url, "ls", "--length"],
            [url, "ls", "--files"],
            ["--retries", "x", url, "ls"],
            ["-q", "-v", url, "ls"],
            ["ftp://anna:" + PASSWORD + "@127.0.0.1:%d" % FTP.port, "ls"],
            ["ftp://127.0.0.1:%d/pub" % FTP.port, "ls"],
            ["ftp://host:99999", "ls"],
            ["gopher://host", "ls"],
            [self.http + "/small.txt"],
            [self.http + "/small.txt", "-o", "x", "--length"],
            [self.http + "/small.txt", "--length", "ls"],
            [self.http + "/small.txt", "--length", "--retries", "3"],
            ["http://user@127.0.0.1/x", "--length"],
            ["pick", "--append"],
            ["pick", "--files", "extra"],
            ["browse", "extra"],
        ]
        for args in cases:
            run = ariv(*args, home=self.home)
            self.assertExit(run, 2)
            self.assertTrue(run.err.startswith("ariv: "), (args, run))
            self.assertNoPassword(run)

    def test_dialogs_without_a_desktop_choose_nothing(self):
        # No DISPLAY in the environment: the library shows no dialog.
        for args in (["pick"], ["pick", "--files"], ["pick", "--folders"], ["browse"]):
            run = ariv(*args, home=self.home)
            self.assertExit(run, 1)
            self.assertIn("nothing was chosen", run.err)
            self.assertEqual(run.out, b"")
            self.assertLess(run.seconds, 30)

    def test_help_and_version(self):
        run = ariv("--help", home=self.home)
        self.assertExit(run, 0)
        text = run.out.decode()
        for command in ("ls", "exists", "isdir", "size", "count", "mkdir", "mkdir-new", "rmdir", "get", "put",
                        "cp", "mv", "rename", "rm", "cat", "write", "pick", "browse", "--passive", "--active",
                        "--retries", "-q", "-v", "ARIV_PASSWORD", ".netrc"):
            self.assertIn(command, text)
        version = ariv("--version", home=self.home)
        self.assertExit(version, 0)
        self.assertRegex(version.out.decode(), r"^ariv \d+\.\d+")

    def test_wrong_password_fails_without_showing_it(self):
        wrong = "wrong-" + PASSWORD
        run = ariv("-v", self.url, "ls", env=base_env(self.home, password=wrong))
        self.assertExit(run, 1)
        self.assertIn("cannot log in", run.err)
        self.assertNotIn(wrong, run.err)
        self.assertIn("PASS ********", run.err)

    def test_no_server(self):
        run = ariv("--retries", "0", "ftp://anna@127.0.0.1:1", "ls", home=self.home)
        self.assertExit(run, 1)
        self.assertIn("cannot log in to 127.0.0.1:1", run.err)

    def test_verbose_masks_the_password(self):
        run = ariv("-v", self.url, "ls", "/", home=self.home)
        self.assertExit(run, 0)
        self.assertNoPassword(run)
        self.assertIn("ariv: PASS ******** (from ARIV_PASSWORD)", run.err)
        self.assertIn("USER anna", run.err)
        self.assertIn("FTPConnect '127.0.0.1' answered TRUE", run.err)
        self.assertRegex(run.err, r"session: TQVIP::")
        # Without -v nothing but the answer.
        quiet = ariv(self.url, "ls", "/", home=self.home)
        self.assertEqual(quiet.err, "")


class PasswordSources(ArivTestBase):
    def make_home(self, netrc, mode):
        home = tempfile.mkdtemp(dir=self.work)
        if netrc is not None:
            path = os.path.join(home, ".netrc")
            with open(path, "w") as f:
                f.write(netrc)
            os.chmod(path, mode)
        return home

    def test_netrc(self):
        entry = "machine 127.0.0.1 login %s password %s\n" % (USER, PASSWORD)
        no_user = "ftp://127.0.0.1:%d" % FTP.port
        cases = [
            # netrc text, mode, address, exit, warned
            (entry, 0o600, self.url, 0, False),
            (entry, 0o600, no_user, 0, False),  # the login comes from the entry too
            ("machine other login %s password %s\n" % (USER, PASSWORD), 0o600, self.url, 2, False),
            ("machine 127.0.0.1 login bob password %s\n" % PASSWORD, 0o600, self.url, 2, False),
            (entry, 0o644, self.url, 2, True),  # readable by others: ignored
            (entry, 0o660, self.url, 2, True),
            (None, 0, self.url, 2, False),
        ]
        for text, mode, address, code, warned in cases:
            home = self.make_home(text, mode)
            run = ariv(address, "ls", "/", env=base_env(home, password=None))
            self.assertExit(run, code)
            self.assertEqual("ignoring" in run.err, warned, run)
            if code == 2:
                self.assertIn("no password for", run.err)
            self.assertNoPassword(run)

    def test_environment_wins_over_netrc(self):
        home = self.make_home("machine 127.0.0.1 login %s password wrong\n" % USER, 0o600)
        self.assertExit(ariv(self.url, "ls", "/", env=base_env(home)), 0)

    def test_prompt_without_echo(self):
        run = ariv_on_terminal([self.url, "ls", "/"], base_env(self.home, password=None), stdin_terminal=True,
                               answer=PASSWORD)
        self.assertEqual(run.code, 0, run)
        self.assertIn("Password for anna@127.0.0.1: ", run.err)
        self.assertNotIn(PASSWORD, run.err)  # not echoed
        self.assertLess(run.seconds, QUICK_RUN_BOUND)

    def test_no_prompt_without_a_terminal(self):
        run = ariv(self.url, "ls", "/", env=base_env(self.home, password=None))
        self.assertExit(run, 2)
        self.assertNotIn("Password for", run.err)


class ProgressBar(ArivTestBase):
    @classmethod
    def setUpClass(cls):
        write_file(local_path("bar-source.bin"), os.urandom(8 * 1024 * 1024))
        write_file(local_path("paced.bin"), os.urandom(400 * 1024))
        env = base_env(cls.home)
        for name in ("bar-source.bin", "paced.bin"):
            run = subprocess.run([ARIV, cls.url, "put", local_path(name), "/" + name], env=env,
                                 capture_output=True, timeout=RUN_TIMEOUT)
            assert run.returncode == 0, run

    def assertBar(self, run, label):
        self.assertIn("\r", run.err, run)
        lines = [line for line in re.split(r"\r|\n", run.err) if label in line]
        self.assertTrue(lines, run)
        last = lines[-1]
        self.assertRegex(last, r"\[=+\]\s+100%", run)
        self.assertRegex(last, r"/s\s+in \d+:\d\d", run)
        return lines

    def test_transfers_on_a_terminal(self):
        env = base_env(self.home)
        cases = [
            ([self.url, "get", "/bar-source.bin", self.local("bar-got.bin")], "bar-source.bin"),
            ([self.url, "put", self.local("bar-source.bin"), "/bar-put.bin"], "bar-source.bin"),
            ([self.url, "cp", "/bar-source.bin", "/bar-copy.bin"], "bar-source.bin"),
            ([self.http + "/large.bin", "-o", self.local("bar-http.bin")], "large.bin"),
        ]
        for args, label in cases:
            run = ariv_on_terminal(args, env)
            self.assertEqual(run.code, 0, run)
            self.assertBar(run, label)
        self.assertEqual(read_file(self.local("bar-got.bin")), read_file(self.local("bar-source.bin")))

    def test_the_bar_moves(self):
        # cat is paced (about 200 KB per second): the bar is seen on its way.
        run = ariv_on_terminal([self.url, "cat", "/paced.bin"], base_env(self.home))
        self.assertEqual(run.code, 0, run)
        self.assertEqual(len(run.out), 400 * 1024)
        percents = {int(p) for p in re.findall(r"(\d+)%", run.err)}
        self.assertGreaterEqual(len([p for p in percents if 0 < p < 100]), 3, run)
        self.assertIn("left", run.err)
        self.assertBar(run, "paced.bin")

    def test_nothing_without_a_terminal_or_with_quiet(self):
        target = self.local("plain-got.bin")
        plain = ariv(self.url, "get", "/bar-source.bin", target, home=self.home)
        self.assertExit(plain, 0)
        self.assertEqual(plain.err, "")
        quiet = ariv_on_terminal(["-q", self.url, "cat", "/paced.bin"], base_env(self.home))
        self.assertEqual(quiet.code, 0, quiet)
        self.assertNotIn("%", quiet.err)
        self.assertNotIn("\r", quiet.err)


class Http(ArivTestBase):
    def test_length_and_download(self):
        run = ariv(self.http + "/small.txt", "--length", home=self.home)
        self.assertExit(run, 0)
        self.assertEqual(run.out, b"26\n")
        for object_path in ("/small.txt", "/found", "/moved-permanently"):
            target = self.local("http" + object_path.replace("/", "-"))
            run = ariv(self.http + object_path, "-o", target, home=self.home)
            self.assertExit(run, 0)
            self.assertEqual(read_file(target), b"hello from the web server\n", object_path)
        large = self.local("http-large.bin")
        self.assertExit(ariv("--output=" + large, self.http + "/large.bin", home=self.home), 0)
        self.assertEqual(read_file(large), read_file(os.path.join(self.work, "web", "large.bin")))

    def test_failures_leave_no_file(self):
        cases = [
            (self.http + "/missing.txt", "no 200 answer"),
            (self.http + "/to-missing", "no 200 answer"),
            ("http://127.0.0.1:1/small.txt", "failed"),
        ]
        for address, text in cases:
            target = self.local("http-failed.bin")
            run = ariv(address, "-o", target, home=self.home)
            self.assertExit(run, 1)
            self.assertIn(text, run.err)
            self.assertFalse(os.path.exists(target), address)
        self.assertExit(ariv(self.http + "/missing.txt", "--length", home=self.home), 1)
        unwritable = ariv(self.http + "/small.txt", "-o", self.local("no/such/folder/x"), home=self.home)
        self.assertExit(unwritable, 1)
        self.assertIn("could not be written", unwritable.err)


class HostileServers(ArivTestBase):
    """A server whose reply text carries control characters, one that
    refuses every change with a reply of several lines, and a web server
    that cuts a body short."""

    servers = {}

    @classmethod
    def setUpClass(cls):
        for mode in ("hostile-426", "refuse-changes", "drop-query"):
            port_file = os.path.join(cls.work, mode + "-port")
            cls.servers[mode] = Server([SYSTEM_PYTHON, os.path.join(FIXTURES, "ftp_scripted_server.py"),
                                        "--mode", mode, "--port-file", port_file, "--lifetime", "300"], port_file)
        port_file = os.path.join(cls.work, "script-http-port")
        cls.servers["http"] = Server([SYSTEM_PYTHON, os.path.join(FIXTURES, "http_script_server.py"), port_file],
                                     port_file)

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers.values():
            server.stop()

    def url(self, mode):
        return "ftp://%s@127.0.0.1:%d" % (USER, self.servers[mode].port)

    def assertNothingRaw(self, shown):
        """No control character of the server's reached the terminal (err is
        decoded: a raw byte that is no UTF-8 shows as U+FFFD there)."""
        if isinstance(shown, str):
            shown = shown.encode("utf-8")
        for raw in (b"\x1b", b"\x07", b"\x9b", b"\r", "\u009b".encode(), "\ufffd".encode()):
            self.assertNotIn(raw, shown)

    def test_a_426_is_shown_escaped(self):
        # The reply's text is in the error the read and the copy report.
        for command in (["cat", "cut.bin"], ["cp", "cut.bin", "local:" + self.local("cut-copy.bin")]):
            run = ariv(self.url("hostile-426"), *command, home=self.home)
            self.assertExit(run, 1)
            self.assertNothingRaw(run.err)
            self.assertIn("426 \\x1B]0;owned\\x07\\x1B[2J\\x1B[32mgreen \\u009B31mred \\x9B1mbold\\x1B[0m aborted.",
                          run.err, command)

    def test_a_refusal_shows_the_servers_reply_once(self):
        # The same reply as the library's record holds, for each operation
        # the server refuses: its three lines as one, and no sentence twice.
        reply = "550 This archive is kept read-only. Changes go through its owner. Nothing was changed."
        upload = self.local("refused-upload.txt")
        write_file(upload, b"refused\n")
        for command, stdin in ((["write", "/w.txt"], b"x"), (["put", upload, "/up.txt"], b""),
                               (["cp", "local:" + upload, "/copy.txt"], b"")):
            run = ariv(self.url("refuse-changes"), *command, stdin=stdin, home=self.home)
            self.assertExit(run, 1)
            self.assertEqual(run.err.count(reply), 1, (command, run))
            self.assertLessEqual(run.err.count("The server refused the request"), 1, (command, run))

    def test_a_lost_connection_is_no_answer(self):
        # A "no" is an answer (exit 1, "no", nothing on standard error); a
        # question the server dropped is a failure that says so, with the
        # library's code for a lost connection.
        for command in ("exists", "isdir"):
            run = ariv(self.url("drop-query"), command, "/real.txt", home=self.home)
            self.assertExit(run, 1)
            self.assertEqual(run.out, b"", (command, run))
            self.assertIn("the question failed: ", run.err, (command, run))
            self.assertIn("The connection to the server ended unexpectedly.", run.err, (command, run))
            self.assertIn("[12030 vizi.cpp ", run.err, (command, run))

    def test_a_failed_download_keeps_the_file_it_was_to_replace(self):
        folder = self.local("keep")
        os.makedirs(folder, exist_ok=True)
        target = os.path.join(folder, "precious.txt")
        write_file(target, b"precious local content\n")
        os.chmod(target, 0o640)
        web = "http://127.0.0.1:%d" % self.servers["http"].port
        # Ten bytes of a hundred, then the server closes.
        run = ariv(web + "/short-body", "-o", target, home=self.home)
        self.assertExit(run, 1)
        self.assertEqual(read_file(target), b"precious local content\n")
        self.assertEqual(os.listdir(folder), ["precious.txt"])
        # A whole one replaces it, with its mode.
        self.assertExit(ariv(self.http + "/small.txt", "-o", target, home=self.home), 0)
        self.assertEqual(read_file(target), b"hello from the web server\n")
        self.assertEqual(os.stat(target).st_mode & 0o7777, 0o640)
        self.assertEqual(os.listdir(folder), ["precious.txt"])


class Tls(ArivTestBase):
    """--tls and --cacert against pyftpdlib speaking explicit TLS with a
    certificate of a private authority made for this class."""

    tls = None
    certificates = None

    @classmethod
    def setUpClass(cls):
        cls.certificates = os.path.join(cls.work, "certificates")
        subprocess.run([SYSTEM_PYTHON, os.path.join(FIXTURES, "test_ca.py"), cls.certificates], check=True,
                       timeout=60)
        root = os.path.join(cls.work, "tls-root")
        os.mkdir(root)
        write_file(os.path.join(root, "secret.txt"), b"over TLS only\n")
        port_file = os.path.join(cls.work, "tls-port")
        cls.tls = Server([SYSTEM_PYTHON, os.path.join(FIXTURES, "pyftpdlib_server.py"), "--root", root,
                          "--user", USER, "--password", PASSWORD, "--port-file", port_file, "--lifetime", "300",
                          "--tls-cert", os.path.join(cls.certificates, "server.pem"),
                          "--tls-key", os.path.join(cls.certificates, "server.key")], port_file)

    @classmethod
    def tearDownClass(cls):
        if cls.tls is not None:
            cls.tls.stop()

    def tls_url(self):
        return "ftp://%s@127.0.0.1:%d" % (USER, self.tls.port)

    def test_verbose_shows_a_lock_for_a_verified_connection(self):
        ca = os.path.join(self.certificates, "ca.pem")
        for option in (["--tls=require"], ["--tls", "auto"]):
            run = ariv("-v", *option, "--cacert", ca, self.tls_url(), "cat", "/secret.txt", home=self.home)
            self.assertExit(run, 0)
            self.assertEqual(run.out, b"over TLS only\n")
            self.assertRegex(run.err, r"ariv: \[lock\] encrypted and verified: TLSv1\.[23]", option)
            self.assertNotIn("not encrypted", run.err)
            self.assertNoPassword(run)
        # A UTF-8 locale shows the lock itself.
        env = base_env(self.home)
        env["LANG"] = "C.UTF-8"
        run = ariv("-v", "--cacert", ca, self.tls_url(), "ls", "/", env=env)
        self.assertExit(run, 0)
        self.assertIn("ariv: \U0001F512 encrypted and verified: ", run.err)

    def test_an_unverified_certificate(self):
        # The system's store does not know the private authority: require
        # refuses, auto encrypts and says the certificate is not verified.
        run = ariv("-v", "--tls=require", self.tls_url(), "ls", "/", home=self.home)
        self.assertExit(run, 1)
        self.assertIn("cannot log in", run.err)
        self.assertNotIn("[lock]", run.err)
        run = ariv("-v", "--tls=auto", self.tls_url(), "ls", "/", home=self.home)
        self.assertExit(run, 0)
        self.assertIn("ariv: [lock] encrypted but NOT verified: ", run.err)

    def test_a_plain_server(self):
        run = ariv("-v", self.url, "ls", "/", home=self.home)
        self.assertExit(run, 0)
        self.assertRegex(run.err, r"ariv: not encrypted: the server offers no TLS")
        self.assertNotIn("[lock]", run.err)
        refused = ariv("-v", "--tls=require", self.url, "ls", "/", home=self.home)
        self.assertExit(refused, 1)
        self.assertIn("AUTH TLS", refused.err)


def main():
    global ARIV, FIXTURES
    parser = argparse.ArgumentParser()
    parser.add_argument("--ariv", required=True)
    parser.add_argument("--fixtures", required=True)
    args, rest = parser.parse_known_args()
    ARIV = os.path.abspath(args.ariv)
    FIXTURES = os.path.abspath(args.fixtures)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
