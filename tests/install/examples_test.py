#!/usr/bin/python3
"""The examples of examples/ as a host developer builds them: against an
installed tree (cmake --install, then find_package from that tree only),
each run against vsftpd on loopback.

    examples_test.py --build BUILD_DIR --source SOURCE_DIR [-- flags for the hosts' compiler and linker]

vsftpd needs root: without root or without vsftpd the test is skipped
(exit 77, with the reason). Every run of an example is bounded in time."""
import argparse
import filecmp
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from server_process import Server  # noqa: E402

SKIP = 77
SYSTEM_PYTHON = "/usr/bin/python3"
USER = "anna"
PASSWORD = "pw-Ex4mpl3s"
RUN_TIMEOUT = 120  # seconds for one run of an example
RUN_BOUND = 60.0   # what one must take at most; a normal run takes about a second

ARGS = None
WORK = None
FTP = None
HOSTS = None  # folder of the examples built against the installed tree
LIBDIR = None



class Run:
    def __init__(self, code, out, err, seconds):
        self.code, self.out, self.err, self.seconds = code, out, err, seconds

    def __repr__(self):
        return "exit %d after %.1f s\nstdout: %s\nstderr: %s" % (self.code, self.seconds, self.out[-3000:],
                                                                  self.err[-3000:])


def run_example(name, *args, cwd=None, display=None):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C", "FTP_PASSWORD": PASSWORD,
           "TMPDIR": os.path.join(WORK, "tmp")}
    for kept in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if kept in os.environ:
            env[kept] = os.environ[kept]
    if display is not None:
        env["DISPLAY"] = display
    started = time.monotonic()
    done = subprocess.run([os.path.join(HOSTS, name), "--port", str(FTP.port), *args], capture_output=True,
                          timeout=RUN_TIMEOUT, env=env, cwd=cwd or WORK)
    return Run(done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace"),
               time.monotonic() - started)


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def give_to_server(path):
    """vsftpd's user is its guest account, which owns the root."""
    owner = os.stat(os.path.join(WORK, "root"))
    for folder, dirs, files in os.walk(path):
        for entry in [folder] + [os.path.join(folder, n) for n in dirs + files]:
            os.chown(entry, owner.st_uid, owner.st_gid)


def build_against_installed_tree():
    global HOSTS, LIBDIR
    scratch = os.path.join(WORK, "build")
    prefix = os.path.join(scratch, "prefix")
    subprocess.run(["cmake", "--install", ARGS.build, "--prefix", prefix], check=True, capture_output=True)
    flags = " ".join(ARGS.host_flags)
    HOSTS = os.path.join(scratch, "hosts")
    configure = subprocess.run(
        ["cmake", "-S", os.path.join(ARGS.source, "examples"), "-B", HOSTS, "-DCMAKE_PREFIX_PATH=" + prefix,
         "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF", "-DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF",
         "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror " + flags, "-DCMAKE_EXE_LINKER_FLAGS=" + flags],
        capture_output=True, text=True)
    if configure.returncode != 0:
        raise RuntimeError("configuring the examples failed:\n" + configure.stdout + configure.stderr)
    with open(os.path.join(HOSTS, "CMakeCache.txt")) as f:
        found = [line.split("=", 1)[1].strip() for line in f if line.startswith("DOZ_ARIV32_DIR:PATH=")]
    if not found or not found[0].startswith(prefix + "/"):
        raise RuntimeError("find_package found %s, not the installed tree" % found)
    built = subprocess.run(["cmake", "--build", HOSTS, "-j2"], capture_output=True, text=True)
    if built.returncode != 0:
        raise RuntimeError("building the examples failed:\n" + built.stdout + built.stderr)
    LIBDIR = os.path.dirname(os.path.realpath(os.path.join(found[0], "..", "..", "libDOZ_ARIV32.so.1")))


def setUpModule():
    global WORK, FTP
    WORK = tempfile.mkdtemp(prefix="examples-test-")
    os.chmod(WORK, 0o755)
    for folder in ("root", "local", "tmp"):
        os.mkdir(os.path.join(WORK, folder))
    try:
        build_against_installed_tree()
        port_file = os.path.join(WORK, "ftp-port")
        FTP = Server([SYSTEM_PYTHON, os.path.join(ARGS.source, "tests", "fixtures", "vsftpd_server.py"),
                      "--root", os.path.join(WORK, "root"), "--user", USER, "--password", PASSWORD,
                      "--port-file", port_file, "--lifetime", "600"], port_file)
    except BaseException:
        tearDownModule()
        raise


def tearDownModule():
    if FTP is not None:
        FTP.stop()
    if WORK is not None:
        shutil.rmtree(WORK, ignore_errors=True)


class ExampleTest(unittest.TestCase):
    def assertExit(self, run, code):
        self.assertEqual(run.code, code, run)
        self.assertLess(run.seconds, RUN_BOUND, run)

    def local(self, name):
        return os.path.join(WORK, "local", self._testMethodName, name)


class InstalledTree(ExampleTest):
    def test_every_example_uses_the_installed_library_and_finds_its_modules_beside_it(self):
        for name in ("example_host", "download_progress", "mirror_tree", "pick_and_upload"):
            ldd = subprocess.run(["ldd", os.path.join(HOSTS, name)], capture_output=True, text=True, check=True)
            line = [l for l in ldd.stdout.splitlines() if "libDOZ_ARIV32.so.1 =>" in l]
            self.assertEqual(len(line), 1, ldd.stdout)
            loaded = line[0].split("=>")[1].split("(")[0].strip()
            self.assertEqual(os.path.dirname(os.path.realpath(loaded)), LIBDIR, ldd.stdout)
        # The library loads its desktop module and help engine from its own folder.
        for module in ("libDOZ_ARIV32_gtk.so", "hhctrl.ocx"):
            self.assertTrue(os.path.isfile(os.path.join(LIBDIR, module)), module)


class DownloadProgress(ExampleTest):
    """A message loop with a timer; the copy's progress procedure cancels."""

    @classmethod
    def setUpClass(cls):
        cls.data = random.Random(23).randbytes(24 * 1024 * 1024 + 5)
        write_file(os.path.join(WORK, "root", "download", "big.bin"), cls.data)
        give_to_server(os.path.join(WORK, "root", "download"))

    def download(self, local, *options):
        return run_example("download_progress", *options, "127.0.0.1", USER, "/download/big.bin", local)

    def test_an_uncancelled_download_gets_the_whole_file_with_progress(self):
        local = self.local("big.bin")
        os.makedirs(os.path.dirname(local))
        run = self.download(local)
        self.assertExit(run, 0)
        self.assertEqual(read_file(local), self.data)
        # The timer's lines, shown while the copy waited, and the last one whole.
        lines = [l for l in run.out.splitlines() if l.startswith("progress: ")]
        self.assertGreaterEqual(len(lines), 1, run)
        self.assertEqual(lines[-1], "progress: %d of %d bytes" % (len(self.data), len(self.data)), run)
        done = [int(l.split()[1]) for l in lines]
        self.assertEqual(done, sorted(done), run)

    def test_a_cancel_leaves_no_partial_file_and_a_file_that_was_there_as_it_was(self):
        for had_file in (False, True):
            with self.subTest(had_file=had_file):
                local = self.local("big-%s.bin" % had_file)
                os.makedirs(os.path.dirname(local), exist_ok=True)
                if had_file:
                    write_file(local, b"the user's own file\n")
                run = self.download(local, "--cancel-after", "3")
                self.assertExit(run, 3)
                self.assertIn("cancelled after 3 progress calls (error 1223)", run.out)
                if had_file:
                    self.assertEqual(read_file(local), b"the user's own file\n")
                else:
                    self.assertFalse(os.path.lexists(local), run)
                # Nothing else was left beside it either.
                self.assertEqual(os.listdir(os.path.dirname(local)), [os.path.basename(local)] if had_file else [])

    def test_a_missing_remote_file_fails(self):
        local = self.local("missing.bin")
        os.makedirs(os.path.dirname(local))
        run = run_example("download_progress", "127.0.0.1", USER, "/download/missing.bin", local)
        self.assertExit(run, 1)
        self.assertIn("download failed", run.err)
        self.assertFalse(os.path.lexists(local))


class MirrorTree(ExampleTest):
    """A tree of 3 levels and 200 files, every byte compared."""

    @classmethod
    def setUpClass(cls):
        cls.remote = os.path.join(WORK, "root", "tree")
        rng = random.Random(200)
        for i in range(200):
            # Three levels of folders, files at every level, sizes from 0 to 20 KB.
            level = i % 4
            folder = os.path.join(cls.remote, *["d%d_%d" % (depth, (i // 4) % 3) for depth in range(level)])
            write_file(os.path.join(folder, "f%03d.bin" % i), rng.randbytes(rng.choice([0, 1, 4095, 4097, 20000])))
        give_to_server(cls.remote)

    def assertSameTree(self, left, right):
        compared = filecmp.dircmp(left, right)
        self.assertEqual(compared.left_only + compared.right_only, [], (left, right))
        for name in compared.common_files:
            self.assertEqual(read_file(os.path.join(left, name)), read_file(os.path.join(right, name)), name)
        for name in compared.common_dirs:
            self.assertSameTree(os.path.join(left, name), os.path.join(right, name))

    def test_the_whole_tree_arrives_byte_for_byte(self):
        target = self.local("tree")
        run = run_example("mirror_tree", "127.0.0.1", USER, "/tree", target)
        self.assertExit(run, 0)
        self.assertSameTree(self.remote, target)
        self.assertEqual(sum(len(files) for _, _, files in os.walk(target)), 200)
        self.assertEqual(len([l for l in run.out.splitlines() if l.startswith("file ")]), 200, run)
        self.assertIn("mirrored 200 files", run.out)

    def test_the_depth_bound_stops_the_descent(self):
        target = self.local("shallow")
        run = run_example("mirror_tree", "--max-depth", "1", "127.0.0.1", USER, "/tree", target)
        self.assertExit(run, 0)
        # Folders one level below the target, and their files, and nothing deeper.
        depths = {0 if folder == target else os.path.relpath(folder, target).count(os.sep) + 1
                  for folder, _, _ in os.walk(target)}
        self.assertEqual(depths, {0, 1}, run)
        self.assertEqual(sum(len(files) for _, _, files in os.walk(target)), 100, run)
        self.assertIn("deeper than 1 levels", run.out)

    def test_local_files_are_kept_and_links_are_not_followed(self):
        target = self.local("kept")
        outside = self.local("outside")
        os.makedirs(outside)
        write_file(os.path.join(target, "f000.bin"), b"mine")
        # A link where a folder goes would lead the mirror out of the target.
        os.symlink(outside, os.path.join(target, "d0_0"))
        run = run_example("mirror_tree", "127.0.0.1", USER, "/tree", target)
        self.assertExit(run, 1)
        self.assertEqual(read_file(os.path.join(target, "f000.bin")), b"mine")
        self.assertEqual(os.listdir(outside), [])
        self.assertIn("kept: ", run.out)
        self.assertIn("is no folder of its own", run.err)

    def test_a_missing_remote_folder_fails(self):
        run = run_example("mirror_tree", "127.0.0.1", USER, "/no-such-tree", self.local("none"))
        self.assertExit(run, 1)
        self.assertIn("no such remote folder", run.err)


class PickAndUpload(ExampleTest):
    """Without a desktop the dialog answers as cancelled; --choose stands for the user's choice."""

    @classmethod
    def setUpClass(cls):
        os.makedirs(os.path.join(WORK, "root", "uploads"))
        give_to_server(os.path.join(WORK, "root", "uploads"))

    def test_without_a_desktop_the_dialog_chooses_nothing(self):
        before = sorted(os.listdir(os.path.join(WORK, "root", "uploads")))
        run = run_example("pick_and_upload", "127.0.0.1", USER, "/uploads")
        self.assertExit(run, 1)
        self.assertIn("nothing was chosen", run.err)
        self.assertEqual(sorted(os.listdir(os.path.join(WORK, "root", "uploads"))), before)

    def test_with_a_display_but_no_reachable_desktop_the_host_is_told_why(self):
        # The desktop module is there, but no X server answers on this display.
        run = run_example("pick_and_upload", "127.0.0.1", USER, "/uploads", display=":7345")
        self.assertExit(run, 1)
        self.assertIn("No dialog can be shown: the desktop module %s/libDOZ_ARIV32_gtk.so could not open the display"
                      % LIBDIR, run.err)

    def test_the_chosen_files_are_uploaded(self):
        files = {"a.txt": b"first\n", "b.bin": random.Random(2).randbytes(70000)}
        for name, data in files.items():
            write_file(self.local(name), data)
        run = run_example("pick_and_upload", "--choose", self.local("a.txt"), "--choose", self.local("b.bin"),
                          "127.0.0.1", USER, "/uploads/")
        self.assertExit(run, 0)
        for name, data in files.items():
            self.assertEqual(read_file(os.path.join(WORK, "root", "uploads", name)), data)
            self.assertIn("uploaded %s to /uploads/%s" % (self.local(name), name), run.out)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("host_flags", nargs="*")
    ARGS = parser.parse_args()
    ARGS.build = os.path.abspath(ARGS.build)
    ARGS.source = os.path.abspath(ARGS.source)
    if os.geteuid() != 0:
        print("SKIP: vsftpd needs root", file=sys.stderr)
        return SKIP
    if not os.path.exists("/usr/sbin/vsftpd"):
        print("SKIP: vsftpd is not installed (/usr/sbin/vsftpd)", file=sys.stderr)
        return SKIP
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
