#!/usr/bin/env python3
"""An outside caller of qbEVE in Python (ctypes, standard library only): loads
libqbEVE.so by name, binds its routines by name, allocates its strings
through the automation layer and fetches from an HTTP server on 127.0.0.1
that the test starts and stops."""

import ctypes
import http.server
import os
import sqlite3
import tempfile
import threading
import unittest

DOCUMENT = '<?xml version="1.0" encoding="UTF-8"?><eveapi version="2"><result>' \
           '<rowset name="characters"><row name="Ilsa Tarn \u00e9" characterID="91830001"/>' \
           '</rowset></result></eveapi>'.encode("utf-8")


class Origin(http.server.BaseHTTPRequestHandler):
    """/doc.xml answers 200 with the document, anything else 404; the bodies
    of the requests are kept."""
    bodies = []

    def do_GET(self):
        length = int(self.headers.get("Content-Length") or 0)
        Origin.bodies.append(self.rfile.read(length))
        if self.path == "/doc.xml":
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", str(len(DOCUMENT)))
            self.end_headers()
            self.wfile.write(DOCUMENT)
        else:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()

    def log_message(self, *args):
        pass


class QbEveFromPython(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Origin)
        cls.thread = threading.Thread(target=cls.server.serve_forever, daemon=True)
        cls.thread.start()
        cls.base = "http://127.0.0.1:%d" % cls.server.server_address[1]

        ole = ctypes.CDLL("libtnlole.so")
        ole.SysAllocStringByteLen.restype = ctypes.c_void_p
        ole.SysAllocStringByteLen.argtypes = [ctypes.c_char_p, ctypes.c_uint]
        ole.SysStringByteLen.restype = ctypes.c_uint
        ole.SysStringByteLen.argtypes = [ctypes.c_void_p]
        ole.SysFreeString.restype = None
        ole.SysFreeString.argtypes = [ctypes.c_void_p]
        cls.Handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p,
                                       ctypes.c_uint)
        ole.SetMessageBoxHandler.restype = ctypes.c_void_p
        ole.SetMessageBoxHandler.argtypes = [cls.Handler]
        cls.ole = ole

        lib = ctypes.CDLL("libqbEVE.so")
        lib.tnlInit.restype = ctypes.c_int32
        lib.tnlInit.argtypes = [ctypes.c_void_p]
        lib.tnlSetData.restype = None
        lib.tnlSetData.argtypes = [ctypes.c_uint32, ctypes.c_int32, ctypes.c_int32]
        lib.tnlGetXML.restype = ctypes.c_int32
        lib.tnlGetXML.argtypes = [ctypes.c_void_p, ctypes.c_void_p,
                                  ctypes.POINTER(ctypes.c_void_p), ctypes.c_int32]
        cls.lib = lib

        cls.folder = tempfile.TemporaryDirectory()
        ini = os.path.join(cls.folder.name, "Tarnlog.ini")
        with open(ini, "w") as f:
            f.write("[EVEApi]\r\nXMLConnectTO=5\r\nXMLReceiveTO=5\r\n")
        path = cls.string(ini.encode())
        try:
            assert lib.tnlInit(path) == 0
        finally:
            ole.SysFreeString(path)

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        cls.folder.cleanup()

    @classmethod
    def string(cls, data):
        return cls.ole.SysAllocStringByteLen(data, len(data))

    def text(self, bstr):
        return ctypes.string_at(bstr, self.ole.SysStringByteLen(bstr)) if bstr else b""

    def fetch(self, path, params=b"", before=b"old"):
        """The caller's text after tnlGetXML, and whether it is the string passed."""
        url, body = self.string((self.base + path).encode()), self.string(params)
        xml = ctypes.c_void_p(self.string(before))
        passed = xml.value
        try:
            self.assertEqual(self.lib.tnlGetXML(url, body, ctypes.byref(xml), 0), 0)
            self.assertEqual(self.text(url), (self.base + path).encode())
            return self.text(xml.value), xml.value == passed
        finally:
            for s in (url, body, xml.value):
                self.ole.SysFreeString(s)

    def test_the_text_is_replaced_on_200(self):
        text, same = self.fetch("/doc.xml")
        self.assertEqual(text, DOCUMENT)
        self.assertFalse(same)

    def test_the_text_is_unchanged_on_404(self):
        text, same = self.fetch("/missing.xml", before=b"kept \xc3\xa9")
        self.assertEqual(text, b"kept \xc3\xa9")
        self.assertTrue(same)

    def test_the_parameters_travel_as_the_body(self):
        Origin.bodies.clear()
        self.fetch("/doc.xml", params=b"keyID=1234567&characterID=91830001")
        self.assertEqual(Origin.bodies, [b"keyID=1234567&characterID=91830001"])

    def test_init_shows_the_database_check_as_message_boxes(self):
        database = os.path.join(self.folder.name, "Tarnlog.db")
        sqlite3.connect(database).close()
        ini = os.path.join(self.folder.name, "WithConnection.ini")
        with open(ini, "w") as f:
            f.write("[EVEApi]\r\nXMLReceiveTO=5\r\n[Database]\r\n"
                    "Connection=Provider=SQLite;Data Source=%s;Password=hunter2\r\n" % database)
        boxes = []
        handler = self.Handler(lambda text, caption, kind: boxes.append((text, caption, kind)) or 1)
        self.ole.SetMessageBoxHandler(handler)
        path = self.string(ini.encode())
        try:
            self.assertEqual(self.lib.tnlInit(path), 0)
        finally:
            self.ole.SysFreeString(path)
            self.ole.SetMessageBoxHandler(self.Handler())
        task_modal_in_front = 0x2000 | 0x10000
        self.assertEqual(boxes, [
            (b"CommandTimeout: 30", b"", task_modal_in_front),
            (b"ConneczionTimeOut: 15", b"", task_modal_in_front),
            (("Connection: Provider=SQLite;Data Source=%s;Password=*" % database).encode(), b"",
             task_modal_in_front)])

    def test_set_data_changes_nothing(self):
        for selector in (0, 100, 4096, 12345):
            self.lib.tnlSetData(selector, 1, 2)
        self.assertEqual(self.fetch("/doc.xml")[0], DOCUMENT)


if __name__ == "__main__":
    unittest.main(verbosity=2)
