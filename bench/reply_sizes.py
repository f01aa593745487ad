"""The replies of a backup kept on this machine, as a server sends them: the
Services API called straight through ctypes, one isc_info_svc_to_eof query
after another with a 65,535-byte buffer and a one-second time-out, as
vendrill-cli asks; counts the queries and the bytes each reply carried."""
import ctypes
import statistics
import time


def backup_replies(library, host, database, user, password):
    """Returns (seconds, a list of the data bytes of every reply)."""
    lib = ctypes.CDLL(library)
    status = (ctypes.c_long * 20)()
    handle = ctypes.c_uint(0)
    name = f"{host}:service_mgr".encode()
    spb = bytes([2, 2, 28, len(user)]) + user.encode() + bytes([29, len(password)]) + password.encode()
    lib.isc_service_attach(status, len(name), name, ctypes.byref(handle), len(spb), spb)
    if status[1]:
        raise RuntimeError(f"attach failed: {status[1]}")
    db = database.encode()
    request = (bytes([1, 106]) + len(db).to_bytes(2, "little") + db + bytes([5, 6, 0]) + b"stdout")
    start = time.perf_counter()
    lib.isc_service_start(status, ctypes.byref(handle), None, len(request), request)
    if status[1]:
        raise RuntimeError(f"start failed: {status[1]}")
    send = bytes([64, 4, 0, 1, 0, 0, 0])
    ask = bytes([63])
    buffer = ctypes.create_string_buffer(65535)
    sizes = []
    while True:
        lib.isc_service_query(status, ctypes.byref(handle), None, len(send), send, len(ask), ask,
                              len(buffer), buffer)
        if status[1]:
            raise RuntimeError(f"query failed: {status[1]}")
        raw = buffer.raw
        if raw[0] != 63:
            raise RuntimeError(f"unexpected reply item {raw[0]}")
        length = int.from_bytes(raw[1:3], "little")
        sizes.append(length)
        rest = raw[3 + length:3 + length + 2]
        if length == 0 and rest[:1] == bytes([1]):
            break  # isc_info_end right after an empty item: the output has ended
    seconds = time.perf_counter() - start
    lib.isc_service_detach(status, ctypes.byref(handle))
    return seconds, sizes


def describe(seconds, sizes):
    data = [s for s in sizes if s > 0]
    return (f"{len(sizes)} queries in {seconds:.2f} s carried {sum(sizes) / 1e6:.1f} MB; "
            f"median reply {statistics.median(data) / 1024:.1f} KiB, mean "
            f"{statistics.mean(data) / 1024:.1f} KiB, largest {max(data) / 1024:.1f} KiB")
