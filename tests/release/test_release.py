"""The operator's release kit end to end (scripts/release.sh).

Bad settings stop the release with their reason before anything is built.
Then the release is made twice, signed with a throwaway certificate made
here, in two different folders (one run keeps its build folders, the
other builds in a temporary one), and everything else runs on those two
outputs: the files are the same (the signed programs after their signature
is taken off), the signatures verify and a changed byte breaks them, the
64-bit installer installs silently into a fresh Wine prefix, the installed
quillon.exe runs against the test server to the lobby and carries the
settings in its version resource, the silent uninstaller removes the
program, its shortcut and its "Apps & features" entry and keeps the game
files unless asked to remove them, and the .deb is clean under lintian,
installs with dpkg into a throwaway root and its tamber runs headless to
the lobby.

The 32-bit installer is built and checked as a file only: it is a 32-bit
program, and the 64-bit Wine every machine has does not run 32-bit ones.

Environment: TAMBER_BASE_URL (a http://127.0.0.1:PORT/ URL of this
machine; the release hosts are built for it and the test server listens
there), TAMBER_TEST_SERVER, TAMBER_RECORDER_DLL and TAMBER_HOST_TOOL (from
the 64-bit Windows build), TAMBER_RECORDER_SO (from a native build without
sanitizers).
"""

import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
import harness  # noqa: E402  (publish, ContentServer, Host, XDisplay, wine_environment)

ROOT = harness.ROOT
RELEASE = os.path.join(ROOT, "scripts", "release.sh")
BASE_URL = harness.BASE_URL
KEYS = os.path.join(ROOT, "tests", "keys")

PRODUCT = "Harbour Lights Casino"
PUBLISHER = "Harbour Lights Ltd"
VERSION = "2.3.4"
PACKAGE = "harbour-lights-casino"
SETTINGS = f"""# The test's own operator.
product_name = {PRODUCT}
version = {VERSION}
publisher = {PUBLISHER}
contact = players@harbour-lights.example.com
base_url = {BASE_URL}
"""
EXPECTED = sorted([
    f"{PACKAGE}-{VERSION}-win32.zip", f"{PACKAGE}-{VERSION}-win32-setup.exe",
    f"{PACKAGE}-{VERSION}-win64.zip", f"{PACKAGE}-{VERSION}-win64-setup.exe",
    f"{PACKAGE}_{VERSION}_amd64.deb", f"{PACKAGE}-{VERSION}-linux-x86_64.tar.gz", "SHA256SUMS"])
PASSWORD_VARIABLE = "TAMBER_TEST_SIGNING_PASSWORD"


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def release(settings, out, *arguments, env=None, timeout=900):
    return run([RELEASE, "--settings", settings, "--out", out, *arguments], env=env, timeout=timeout)


def make_certificate(folder):
    """A throwaway CA and a code-signing certificate it issued, as the
    PKCS#12 file an operator has; returns (pkcs12, password, ca.pem)."""
    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True, capture_output=True)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Release Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key", "-out", "signer.csr",
            "-subj", f"/CN={PUBLISHER}")
    with open(os.path.join(folder, "signer.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
    openssl("x509", "-req", "-in", "signer.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "signer.pem", "-days", "2", "-extfile", "signer.ext")
    password = "correct horse " + os.urandom(6).hex()
    subprocess.run(["openssl", "pkcs12", "-export", "-in", "signer.pem", "-inkey", "signer.key", "-certfile", "ca.pem",
                    "-out", "signer.p12", "-passout", "env:" + PASSWORD_VARIABLE],
                   cwd=folder, check=True, capture_output=True, env=dict(os.environ, **{PASSWORD_VARIABLE: password}))
    return os.path.join(folder, "signer.p12"), password, os.path.join(folder, "ca.pem")


def version_resource(path):
    """The version resource of a PE file: (file version, product version)
    as 4-tuples from VS_FIXEDFILEINFO, and the strings of its first string
    table, read by walking the VS_VERSIONINFO tree."""
    with open(path, "rb") as f:
        data = f.read()
    start = data.find("VS_VERSION_INFO".encode("utf-16-le") + b"\0\0")
    if start < 6:
        raise AssertionError(f"{path} has no version resource")

    def align(at):
        return (at + 3) & ~3

    def node(at):
        length, value_length, text = struct.unpack_from("<HHH", data, at)
        end = at + 6
        while data[end:end + 2] != b"\0\0":
            end += 2
        key = data[at + 6:end].decode("utf-16-le")
        value_at = align(end + 2)
        size = value_length * 2 if text else value_length
        children, child = [], align(value_at + size)
        while child < at + length:
            children.append(node(child))
            child = align(child + children[-1][3])
        return key, data[value_at:value_at + size], children, length

    key, fixed, children, _ = node(start - 6)
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    if key != "VS_VERSION_INFO" or signature != 0xFEEF04BD:
        raise AssertionError(f"{path}: not a version resource")
    strings = {}
    for name, _, tables, _ in children:
        if name == "StringFileInfo":
            for entry_key, value, _, _ in tables[0][2]:
                strings[entry_key] = value.decode("utf-16-le").rstrip("\0")
    words = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)  # noqa: E731
    return words(file_ms, file_ls), words(product_ms, product_ls), strings


def pe_machine(path):
    with open(path, "rb") as f:
        data = f.read(4096)
    at = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<H", data, at + 4)[0]


class BadSettingsTest(unittest.TestCase):
    """Each bad setting stops the release with its reason, and nothing is
    built: no output folder, no build folder."""

    def test_each_bad_setting_stops_with_its_reason_before_anything_is_built(self):
        work = tempfile.mkdtemp(prefix="tamber-release-bad-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        shutil.copy(os.path.join(KEYS, "content_key.pub.pem"), os.path.join(work, "public.pem"))
        shutil.copy(os.path.join(KEYS, "content_key.pem"), os.path.join(work, "private.pem"))
        cases = [
            ("base_url = http://127.0.0.1:8762", "base_url 'http://127.0.0.1:8762' is not a usable base URL: "
             "it must end in /"),
            ("base_url = ftp://updates.example.com/", "it must begin with http:// or https://"),
            ("base_url = https://updates.example.com:70000/", "the port '70000' is not a number from 1 to 65535"),
            ("base_url = https://up dates.example.com/", "'up dates.example.com' is not a server name"),
            ("base_url = https://user:secret@updates.example.com/", "must not hold a user name or password"),
            ("base_url = https://updates.example.com/a b/", "its path holds characters a URL cannot"),
            ("content_keys = private.pem", "this is a private key"),
            ("content_keys = public.pem\ncontent_key_threshold = 2", "the threshold must be from 1 to 1"),
            ("content_keys = missing.pem", "no key file at"),
            ('product_name = Harbour "Lights"', "product_name 'Harbour \"Lights\"' may hold letters"),
            ("version = 2.3.x", "version '2.3.x' must be 2 to 4 dot-separated numbers"),
            ("version = 2.70000", "each at most 65535"),
            ("contact = nobody", "contact 'nobody' is not an e-mail address"),
            ("colour = red", "unknown setting 'colour'"),
        ]
        for change, reason in cases:
            with self.subTest(change=change):
                lines = {line.split("=")[0].strip(): line for line in SETTINGS.splitlines() if "=" in line}
                for line in change.splitlines():
                    lines[line.split("=")[0].strip()] = line
                settings = os.path.join(work, "bad.settings")
                with open(settings, "w") as f:
                    f.write("\n".join(lines.values()) + "\n")
                out = os.path.join(work, "out")
                result = release(settings, out, "--work", os.path.join(work, "build"), timeout=60)
                self.assertNotEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn(reason, result.stderr)
                self.assertIn("nothing was built", result.stderr)
                self.assertFalse(os.path.exists(out), "the output folder was made")
                self.assertFalse(os.path.exists(os.path.join(work, "build")), "a build folder was made")

    def test_plain_http_is_warned_about_and_a_signing_password_that_does_not_open_the_certificate_stops(self):
        work = tempfile.mkdtemp(prefix="tamber-release-bad-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        pkcs12, _, _ = make_certificate(work)
        settings = os.path.join(work, "http.settings")
        with open(settings, "w") as f:
            f.write(SETTINGS)
        with open(os.path.join(work, "wrong"), "w") as f:
            f.write("not the password")
        result = release(settings, os.path.join(work, "out"), "--pkcs12", pkcs12,
                         "--password-file", os.path.join(work, "wrong"), timeout=60)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("base_url is plain http://", result.stderr)
        self.assertIn("cannot be opened with that password", result.stderr)
        self.assertFalse(os.path.exists(os.path.join(work, "out")))


class ReleaseTest(unittest.TestCase):
    """Two signed releases of the same settings in two folders, and what a
    player does with them."""

    @classmethod
    def setUpClass(cls):
        if not harness.local_port(BASE_URL):
            raise unittest.SkipTest(f"TAMBER_BASE_URL {BASE_URL!r} is not a test server on this machine")
        cls.work = tempfile.mkdtemp(prefix="tamber-release-")
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)
        cls.pkcs12, password, cls.ca = make_certificate(cls.work)
        settings = os.path.join(cls.work, "harbour.settings")
        with open(settings, "w") as f:
            f.write(SETTINGS)
        env = dict(os.environ, **{PASSWORD_VARIABLE: password})
        cls.outputs = []
        # The second run in a deeper folder of another name, its build
        # folders kept: no build path may reach the packages.
        for out, extra in ((os.path.join(cls.work, "a", "out"), []),
                           (os.path.join(cls.work, "second", "run", "out"),
                            ["--work", os.path.join(cls.work, "second", "build")])):
            started = time.time()
            result = release(settings, out, "--pkcs12", cls.pkcs12, "--password-env", PASSWORD_VARIABLE,
                             *extra, env=env)
            print(f"\nrelease.sh into {out}: exit code {result.returncode} in {time.time() - started:.0f} s",
                  file=sys.stderr)
            if result.returncode != 0:
                raise AssertionError(f"release.sh failed:\n{result.stdout[-3000:]}\n{result.stderr[-3000:]}")
            cls.outputs.append(out)
        cls.out = cls.outputs[0]

    def path(self, name):
        return os.path.join(self.out, name)

    def test_the_output_holds_every_package_and_their_checksums(self):
        self.assertEqual(sorted(os.listdir(self.out)), EXPECTED)
        with open(self.path("SHA256SUMS")) as f:
            sums = dict(reversed(line.split("  ", 1)) for line in f.read().splitlines())
        self.assertEqual(sorted(sums), [n for n in EXPECTED if n != "SHA256SUMS"])
        for name, digest in sums.items():
            with open(self.path(name), "rb") as f:
                self.assertEqual(hashlib.sha256(f.read()).hexdigest(), digest, name)
        self.assertEqual(run(["sha256sum", "-c", "SHA256SUMS"], cwd=self.out).returncode, 0)
        for name in os.listdir(self.out):
            print(f"  {os.path.getsize(self.path(name)):>8}  {name}", file=sys.stderr)

    def test_two_releases_in_two_folders_are_the_same_bytes(self):
        first, second = self.outputs
        self.assertEqual(sorted(os.listdir(first)), sorted(os.listdir(second)))
        for name in sorted(os.listdir(first)):
            with self.subTest(name=name):
                a, b = os.path.join(first, name), os.path.join(second, name)
                if name.endswith(".exe"):
                    # Signed: compared without their signatures.
                    a, b = self.unsigned(a), self.unsigned(b)
                with open(a, "rb") as f, open(b, "rb") as g:
                    self.assertTrue(f.read() == g.read(), f"{name} differs between the two releases")

    def unsigned(self, path):
        out = os.path.join(self.work, "unsigned-" + hashlib.sha256(path.encode()).hexdigest()[:12] + ".exe")
        result = run(["osslsigncode", "remove-signature", "-in", path, "-out", out])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return out

    def verify(self, path):
        return run(["osslsigncode", "verify", "-CAfile", self.ca, "-in", path])

    def test_every_program_and_installer_is_signed_and_a_changed_byte_breaks_the_signature(self):
        programs = [self.path(f"{PACKAGE}-{VERSION}-{arch}-setup.exe") for arch in ("win32", "win64")]
        for arch in ("win32", "win64"):
            folder = os.path.join(self.work, "zip-" + arch)
            shutil.unpack_archive(self.path(f"{PACKAGE}-{VERSION}-{arch}.zip"), folder)
            self.assertEqual(sorted(os.listdir(os.path.join(folder, f"{PACKAGE}-{VERSION}-{arch}"))),
                             ["README.txt", "quillon.exe"])
            programs.append(os.path.join(folder, f"{PACKAGE}-{VERSION}-{arch}", "quillon.exe"))
        for program in programs:
            result = self.verify(program)
            self.assertEqual(result.returncode, 0, f"{program}:\n{result.stdout}{result.stderr}")
            self.assertIn(f"Subject: /CN={PUBLISHER}", result.stdout)
        with open(programs[1], "rb") as f:
            data = bytearray(f.read())
        data[len(data) // 2] ^= 0x01
        changed = os.path.join(self.work, "changed-setup.exe")
        with open(changed, "wb") as f:
            f.write(data)
        result = self.verify(changed)
        self.assertNotEqual(result.returncode, 0, "a changed installer still verifies")
        self.assertIn("MISMATCH", result.stdout + result.stderr)

    def test_the_32_bit_packages_hold_a_32_bit_host_with_the_version_resource(self):
        folder = os.path.join(self.work, "zip32-check")
        shutil.unpack_archive(self.path(f"{PACKAGE}-{VERSION}-win32.zip"), folder)
        quillon = os.path.join(folder, f"{PACKAGE}-{VERSION}-win32", "quillon.exe")
        self.assertEqual(pe_machine(quillon), 0x14C)  # i386
        self.assertEqual(pe_machine(self.path(f"{PACKAGE}-{VERSION}-win32-setup.exe")), 0x14C)
        self.assertEqual(pe_machine(self.path(f"{PACKAGE}-{VERSION}-win64-setup.exe")), 0x8664)
        self.assertEqual(version_resource(quillon)[2]["ProductName"], PRODUCT)
        print("\n  the 32-bit installer is not run: it is a 32-bit program, and 64-bit Wine runs 64-bit ones only",
              file=sys.stderr)

    def test_the_64_bit_installer_installs_runs_and_uninstalls_silently_and_keeps_the_game_files(self):
        prefix = os.path.join(self.work, "wine-prefix")
        os.environ["TAMBER_WINEPREFIX64"] = prefix  # a fresh prefix, set up by wine-env.sh
        env = harness.wine_environment("win64")
        wine, server = env["TAMBER_WINE"], env["TAMBER_WINESERVER"]
        self.addCleanup(subprocess.run, [server, "-k"], env=env, capture_output=True)
        user = os.environ.get("USER") or os.environ.get("LOGNAME") or "root"
        home = os.path.join(prefix, "drive_c", "users", user)
        installed = os.path.join(home, "AppData", "Local", "Programs", PRODUCT)
        shortcut = os.path.join(home, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                                PRODUCT + ".lnk")
        store = os.path.join(home, "AppData", "Local", "Quillon")
        key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + PACKAGE

        def wine_run(*command):
            result = run([wine, *command], env=env, cwd=self.work, timeout=120)
            # The uninstaller goes on in a copy of itself: wait for it.
            subprocess.run([server, "-w"], env=env, timeout=120)
            return result

        def entry():
            result = run([wine, "reg", "query", key], env=env, timeout=60)
            return {line.split()[0]: line.split(None, 2)[2] for line in result.stdout.splitlines()
                    if line.startswith("    ")} if result.returncode == 0 else None

        setup = self.path(f"{PACKAGE}-{VERSION}-win64-setup.exe")
        self.assertEqual(wine_run(setup, "/S").returncode, 0)
        self.assertEqual(sorted(os.listdir(installed)), ["README.txt", "Uninstall.exe", "quillon.exe"])
        self.assertTrue(os.path.exists(shortcut), "no Start-menu shortcut")
        self.assertEqual(self.verify(os.path.join(installed, "Uninstall.exe")).returncode, 0,
                         "the uninstaller is not signed")
        listed = entry()
        self.assertEqual((listed["DisplayName"], listed["DisplayVersion"], listed["Publisher"]),
                         (PRODUCT, VERSION, PUBLISHER))
        self.assertTrue(listed["QuietUninstallString"].endswith('Uninstall.exe" /S'), listed)

        quillon = os.path.join(installed, "quillon.exe")
        file_version, product_version, strings = version_resource(quillon)
        self.assertEqual((file_version, product_version), ((2, 3, 4, 0), (2, 3, 4, 0)))
        self.assertEqual((strings["ProductName"], strings["CompanyName"], strings["ProductVersion"],
                          strings["OriginalFilename"]), (PRODUCT, PUBLISHER, VERSION, "quillon.exe"))

        # The installed host against the test server, to the lobby.
        content = os.path.join(self.work, "content")
        with open(harness.RECORDER, "rb") as f:
            harness.publish(content, {"tblobby.dll": f.read()}, "tblobby.dll:\n")
        server_process = harness.ContentServer(content, os.path.join(self.work, "requests.log"))
        self.addCleanup(server_process.close)
        display = harness.XDisplay()
        self.addCleanup(display.close)
        calls = os.path.join(self.work, "calls.log")
        host = harness.Host(quillon, harness.HOST_TOOL, display, env={
            "TAMBER_RECORDER_LOG": harness.windows_path(calls), "TAMBER_RECORDER_QUIET_FRAMES": "1"})
        self.addCleanup(host.kill)
        host.start()
        self.assertTrue(harness.wait_until(lambda: "set_application_type 2" in harness.read_calls(calls),
                                           timeout=60), f"no handover; calls: {harness.read_calls(calls)}")
        self.assertEqual(host.post(harness.WM_CLOSE), 0)
        self.assertEqual(host.wait_exit(), 0)
        self.assertTrue(os.path.exists(os.path.join(store, "tblobby.dll")))
        subprocess.run([server, "-w"], env=env, timeout=120)

        uninstaller = os.path.join(installed, "Uninstall.exe")
        self.assertEqual(wine_run(uninstaller, "/S").returncode, 0)
        self.assertFalse(os.path.exists(installed), f"left behind: {os.listdir(installed) if os.path.exists(installed) else ''}")
        self.assertFalse(os.path.exists(shortcut), "the shortcut is left")
        self.assertIsNone(entry(), "the Apps & features entry is left")
        self.assertTrue(os.path.exists(os.path.join(store, "tblobby.dll")), "the game files went")

        # Again, and this time the game files go too.
        self.assertEqual(wine_run(setup, "/S").returncode, 0)
        self.assertEqual(wine_run(uninstaller, "/S", "/REMOVEGAMEFILES").returncode, 0)
        self.assertFalse(os.path.exists(installed))
        self.assertFalse(os.path.exists(store), "/REMOVEGAMEFILES left the game files")

    def test_the_deb_is_clean_installs_into_a_throwaway_root_and_its_tamber_runs_to_the_lobby(self):
        deb = self.path(f"{PACKAGE}_{VERSION}_amd64.deb")
        fields = run(["dpkg-deb", "-f", deb, "Package", "Version", "Depends", "Maintainer"]).stdout
        self.assertIn(f"Package: {PACKAGE}\nVersion: {VERSION}\n", fields)
        for dependency in ("libsdl2-2.0-0", "libcurl4", "libfreetype6", "fonts-liberation2"):
            self.assertIn(dependency, fields)
        # Errors and warnings only: lintian's informational tags are left.
        lint = run(["lintian", "--suppress-tags", "running-with-root-privileges", deb], timeout=300)
        self.assertEqual([line for line in lint.stdout.splitlines() if line[:2] in ("E:", "W:")], [],
                         lint.stdout + lint.stderr)

        # dpkg itself, into a root of its own that knows what this system
        # has installed (a copy of its status file): the dependencies are
        # checked as on a real install, and nothing touches the system.
        root = os.path.join(self.work, "deb-root")
        admin = os.path.join(root, "var", "lib", "dpkg")
        for folder in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, folder))
        shutil.copy("/var/lib/dpkg/status", os.path.join(admin, "status"))
        open(os.path.join(admin, "available"), "w").close()
        installed = run(["dpkg", "--root", root, "--log", os.devnull, "-i", deb], timeout=120)
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        listed = run(["dpkg", "--root", root, "-L", PACKAGE]).stdout.split()
        for path in ("/usr/bin/tamber", f"/usr/share/applications/{PACKAGE}.desktop",
                     f"/usr/share/icons/hicolor/48x48/apps/{PACKAGE}.png", f"/usr/share/doc/{PACKAGE}/copyright"):
            self.assertIn(path, listed)
        with open(os.path.join(root, "usr", "share", "applications", f"{PACKAGE}.desktop")) as f:
            desktop = f.read()
        self.assertIn(f"Name={PRODUCT}\n", desktop)
        self.assertIn(f"Icon={PACKAGE}\n", desktop)

        www = os.path.join(self.work, "www")
        with open(os.environ["TAMBER_RECORDER_SO"], "rb") as f:
            harness.publish(www, {"tblobby.so": f.read()}, "tblobby.so:\n")
        server = harness.ContentServer(www, os.path.join(self.work, "native-requests.log"))
        self.addCleanup(server.close)
        calls = os.path.join(self.work, "native-calls.log")
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                   XDG_DATA_HOME=os.path.join(self.work, "data"), HOME=os.path.join(self.work, "home"),
                   TAMBER_RECORDER_LOG=calls, TAMBER_RECORDER_QUIET_FRAMES="1")
        result = run([os.path.join(root, "usr", "bin", "tamber"), "--frames", "20"], env=env, cwd=self.work,
                     timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("set_application_type 2", harness.read_calls(calls))
        self.assertTrue(os.path.exists(os.path.join(self.work, "data", "quillon", "tblobby.so")))


if __name__ == "__main__":
    unittest.main()
