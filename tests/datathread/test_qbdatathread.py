#!/usr/bin/env python3
"""An outside caller of qbDataThread in Python (ctypes, standard library only):
registers the server, creates XMLREADER by its ProgID through the automation
layer, calls Initialize through IDispatch::Invoke with a test INI file, counts
the characters of the database through DBCON's Execute, and sees that
releasing the object closes the connection and that unregistering removes
the keys."""

import ctypes
import os
import sqlite3
import subprocess
import sys
import tempfile
import unittest

VT_I4, VT_BSTR, VT_DISPATCH, VT_BYREF = 3, 8, 9, 0x4000
DISPATCH_METHOD, DISPATCH_PROPERTYGET = 1, 2
S_OK, DISP_E_UNKNOWNNAME, DISP_E_BADPARAMCOUNT = 0, -2147352570, -2147352562


class GUID(ctypes.Structure):
    _fields_ = [("Data1", ctypes.c_uint32), ("Data2", ctypes.c_uint16),
                ("Data3", ctypes.c_uint16), ("Data4", ctypes.c_uint8 * 8)]


class VALUE(ctypes.Union):
    _fields_ = [("llVal", ctypes.c_int64), ("lVal", ctypes.c_int32),
                ("dblVal", ctypes.c_double), ("ptr", ctypes.c_void_p),
                ("record", ctypes.c_void_p * 2)]


class VARIANT(ctypes.Structure):
    _fields_ = [("vt", ctypes.c_uint16), ("r1", ctypes.c_uint16), ("r2", ctypes.c_uint16),
                ("r3", ctypes.c_uint16), ("v", VALUE)]


class DISPPARAMS(ctypes.Structure):
    _fields_ = [("rgvarg", ctypes.POINTER(VARIANT)), ("rgdispidNamedArgs", ctypes.c_void_p),
                ("cArgs", ctypes.c_uint), ("cNamedArgs", ctypes.c_uint)]


class EXCEPINFO(ctypes.Structure):
    _fields_ = [("wCode", ctypes.c_uint16), ("wReserved", ctypes.c_uint16),
                ("bstrSource", ctypes.c_void_p), ("bstrDescription", ctypes.c_void_p),
                ("bstrHelpFile", ctypes.c_void_p), ("dwHelpContext", ctypes.c_uint32),
                ("pvReserved", ctypes.c_void_p), ("pfnDeferredFillIn", ctypes.c_void_p),
                ("scode", ctypes.c_int32)]


HRESULT = ctypes.c_int32
IID_IDispatch = GUID(0x00020400, 0, 0, (ctypes.c_uint8 * 8)(0xC0, 0, 0, 0, 0, 0, 0, 0x46))
IID_NULL = GUID()

# the slots of IUnknown and IDispatch in an object's table
QueryInterface = ctypes.CFUNCTYPE(HRESULT, ctypes.c_void_p, ctypes.POINTER(GUID),
                                  ctypes.POINTER(ctypes.c_void_p))
AddRef = Release = ctypes.CFUNCTYPE(ctypes.c_uint32, ctypes.c_void_p)
GetIDsOfNames = ctypes.CFUNCTYPE(HRESULT, ctypes.c_void_p, ctypes.POINTER(GUID),
                                 ctypes.POINTER(ctypes.c_char_p), ctypes.c_uint, ctypes.c_uint32,
                                 ctypes.POINTER(ctypes.c_int32))
Invoke = ctypes.CFUNCTYPE(HRESULT, ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(GUID),
                          ctypes.c_uint32, ctypes.c_uint16, ctypes.POINTER(DISPPARAMS),
                          ctypes.POINTER(VARIANT), ctypes.POINTER(EXCEPINFO),
                          ctypes.POINTER(ctypes.c_uint))


class Dispatch:
    """An IDispatch pointer: late-bound calls through its table."""

    def __init__(self, ole, pointer):
        self.ole, self.pointer = ole, pointer
        self.table = ctypes.cast(ctypes.c_void_p(pointer),
                                 ctypes.POINTER(ctypes.POINTER(ctypes.c_void_p)))[0]

    def slot(self, prototype, index):
        return prototype(self.table[index])

    def release(self):
        return self.slot(Release, 2)(self.pointer)

    def id_of(self, name):
        names = (ctypes.c_char_p * 1)(name.encode())
        dispid = ctypes.c_int32()
        hr = self.slot(GetIDsOfNames, 5)(self.pointer, ctypes.byref(IID_NULL), names, 1, 0,
                                          ctypes.byref(dispid))
        return hr, dispid.value

    def invoke(self, name, flags, args=()):
        """(HRESULT, result VARIANT); args in call order, as VARIANTs."""
        hr, dispid = self.id_of(name)
        if hr != S_OK:
            return hr, None
        reversed_args = (VARIANT * max(1, len(args)))(*reversed(args))
        params = DISPPARAMS(reversed_args, None, len(args), 0)
        result, excep, arg_err = VARIANT(), EXCEPINFO(), ctypes.c_uint()
        hr = self.slot(Invoke, 6)(self.pointer, dispid, ctypes.byref(IID_NULL), 0, flags,
                                  ctypes.byref(params), ctypes.byref(result),
                                  ctypes.byref(excep), ctypes.byref(arg_err))
        for s in (excep.bstrSource, excep.bstrDescription, excep.bstrHelpFile):
            self.ole.SysFreeString(s)
        return hr, result

    def get(self, name, args=()):
        hr, result = self.invoke(name, DISPATCH_PROPERTYGET, args)
        assert hr == S_OK, "%s: %#x" % (name, hr & 0xFFFFFFFF)
        return result

    def call(self, name, args=()):
        hr, result = self.invoke(name, DISPATCH_METHOD, args)
        assert hr == S_OK, "%s: %#x" % (name, hr & 0xFFFFFFFF)
        return result

    def object(self, name, args=()):
        result = self.get(name, args)
        assert result.vt == VT_DISPATCH
        return Dispatch(self.ole, result.v.ptr)


def write_lock_free(database):
    """True when a second process can take the database for itself (leaving WAL
    mode needs every other connection closed)."""
    code = ("import sqlite3, sys\n"
            "c = sqlite3.connect(sys.argv[1], timeout=0)\n"
            "try:\n"
            "    c.execute('PRAGMA journal_mode=DELETE').fetchall()\n"
            "    c.execute('BEGIN EXCLUSIVE'); c.execute('ROLLBACK')\n"
            "except sqlite3.OperationalError:\n"
            "    sys.exit(1)\n")
    return subprocess.run([sys.executable, "-c", code, database]).returncode == 0


class QbDataThreadFromPython(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        os.environ["XDG_CONFIG_HOME"] = os.path.join(self.folder.name, "config")
        os.environ["XDG_STATE_HOME"] = os.path.join(self.folder.name, "state")
        self.database = os.path.join(self.folder.name, "Tarnlog.db")
        with sqlite3.connect(self.database) as db:
            db.execute("CREATE TABLE qbnav_tEVEChar (ID INTEGER PRIMARY KEY, EVEcharName TEXT)")
            db.executemany("INSERT INTO qbnav_tEVEChar (EVEcharName) VALUES (?)",
                           [("Ilsa Tarn",), ("Beren Coldwater",), ("Kirra Vell",)])
        self.ini = os.path.join(self.folder.name, "Tarnlog.ini")
        with open(self.ini, "w") as f:
            f.write("[Database]\r\nConnection=Provider=SQLite;Data Source=%s\r\n" % self.database)

        ole = ctypes.CDLL("libtnlole.so")
        ole.SysAllocStringByteLen.restype = ctypes.c_void_p
        ole.SysAllocStringByteLen.argtypes = [ctypes.c_char_p, ctypes.c_uint]
        ole.SysFreeString.argtypes = [ctypes.c_void_p]
        ole.CLSIDFromProgID.argtypes = [ctypes.c_char_p, ctypes.POINTER(GUID)]
        ole.CoCreateInstance.argtypes = [ctypes.POINTER(GUID), ctypes.c_void_p, ctypes.c_uint32,
                                         ctypes.POINTER(GUID), ctypes.POINTER(ctypes.c_void_p)]
        ole.RegGetString.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                                     ctypes.c_uint]
        self.Box = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint)
        ole.SetMessageBoxHandler.restype = ctypes.c_void_p
        ole.SetMessageBoxHandler.argtypes = [self.Box]
        self.ole = ole
        self.boxes = []
        self.handler = self.Box(lambda text, caption, kind: self.boxes.append(text) or 1)
        ole.SetMessageBoxHandler(self.handler)
        self.server = ctypes.CDLL("libqbDataThread.so")
        self.assertEqual(self.server.DllRegisterServer(), S_OK)

    def tearDown(self):
        self.ole.SetMessageBoxHandler(self.Box())
        self.folder.cleanup()

    def text(self, data):
        variant = VARIANT()
        variant.vt = VT_BSTR
        variant.v.ptr = self.ole.SysAllocStringByteLen(data, len(data))
        return variant

    def create(self):
        clsid, pointer = GUID(), ctypes.c_void_p()
        self.assertEqual(self.ole.CLSIDFromProgID(b"TNLData.XMLREADER", ctypes.byref(clsid)), S_OK)
        self.assertEqual(self.ole.CoCreateInstance(ctypes.byref(clsid), None, 1,
                                                   ctypes.byref(IID_IDispatch),
                                                   ctypes.byref(pointer)), S_OK)
        return Dispatch(self.ole, pointer.value)

    def registered(self, key, name):
        buffer = ctypes.create_string_buffer(300)
        return self.ole.RegGetString(key, name, buffer, 300) == S_OK

    def test_a_caller_counts_the_characters_through_the_connection_it_got(self):
        reader = self.create()
        result = ctypes.c_int32(-1)
        by_ref = VARIANT()
        by_ref.vt = VT_I4 | VT_BYREF
        by_ref.v.ptr = ctypes.cast(ctypes.pointer(result), ctypes.c_void_p).value
        path = self.text(self.ini.encode())
        reader.call("Initialize", [path, by_ref])
        self.ole.SysFreeString(path.v.ptr)
        self.assertEqual(result.value, 0)
        self.assertEqual(self.boxes, [self.ini.encode(), b"30", b"15"])

        connection = reader.object("DBCON")
        sql = self.text(b"SELECT COUNT(*) FROM qbnav_tEVEChar")
        recordset_result = connection.call("Execute", [sql])
        self.ole.SysFreeString(sql.v.ptr)
        recordset = Dispatch(self.ole, recordset_result.v.ptr)
        fields = recordset.object("Fields")
        index = VARIANT()
        index.vt, index.v.lVal = VT_I4, 0
        field = fields.object("Item", [index])
        value = field.get("Value")
        self.assertEqual((value.vt, value.v.lVal), (VT_I4, 3))
        self.assertFalse(write_lock_free(self.database))

        # the recordset's objects go, then the reader: the connection closes with it
        for o in (field, fields, recordset):
            o.release()
        self.assertEqual(reader.release(), 0)
        self.assertTrue(write_lock_free(self.database))
        state = connection.get("State")
        self.assertEqual((state.vt, state.v.lVal), (VT_I4, 0))
        self.assertEqual(connection.release(), 0)

    def test_calls_that_do_not_fit_get_their_hresult(self):
        reader = self.create()
        self.assertEqual(reader.invoke("Terminate", DISPATCH_METHOD)[0], DISP_E_UNKNOWNNAME)
        path = self.text(self.ini.encode())
        self.assertEqual(reader.invoke("Initialize", DISPATCH_METHOD, [path])[0],
                         DISP_E_BADPARAMCOUNT)
        self.ole.SysFreeString(path.v.ptr)
        self.assertEqual(self.boxes, [])
        self.assertEqual(reader.release(), 0)

    def test_unregistering_removes_the_keys(self):
        clsid_key = b"CLSID\\{6F9D4079-B0EA-40F5-8B6B-04A8983BAC4D}"
        self.assertTrue(self.registered(clsid_key, b"InProcServer32"))
        self.assertTrue(self.registered(b"TNLData.XMLREADER", b"CLSID"))
        self.assertEqual(self.server.DllUnregisterServer(), S_OK)
        self.assertFalse(self.registered(clsid_key, b"InProcServer32"))
        self.assertFalse(self.registered(b"TNLData.XMLREADER", b"CLSID"))
        clsid = GUID()
        self.assertNotEqual(self.ole.CLSIDFromProgID(b"TNLData.XMLREADER", ctypes.byref(clsid)),
                            S_OK)


if __name__ == "__main__":
    unittest.main(verbosity=2)
