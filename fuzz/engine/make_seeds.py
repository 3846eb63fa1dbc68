# Writes the seeds of fuzz_engine_dialogue named below into the folder given
# (the download's frames carry CRCs, so they are made, not typed):
#   python3 fuzz/engine/make_seeds.py fuzz/engine/corpus/fuzz_engine_dialogue
# Input format: see EngineDialogueFuzz.cpp.
import zlib, struct, sys, os
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
def frame(cmd, rc, seg=0, body=b"", crc_ok=True, etx=0x83):
    hdr = bytes([0x82, cmd, rc]) + struct.pack('<HII', seg, len(body), len(body))
    crc = zlib.crc32(hdr) ^ (0 if crc_ok else 1)
    return b'\x96\x96' + hdr + struct.pack('<I', crc) + body + bytes([etx])
def setup_body(mode, stack=b"DVT_ZR_STACK_01\0", good=True):
    b = bytearray(111)
    b[0] = mode
    boot = b"SA0A1234567 V1.2.3"
    b[1:1+len(boot)] = boot
    # packed date: year 2024, month 1, day 15, 10:20:30
    d = 2024 | (1 << 14) | (15 << 18) | (10 << 23) | (20 << 28) | (30 << 34)
    b[65:70] = d.to_bytes(5, 'little')
    b[70:86] = stack.ljust(16, b"\0")[:16]
    b[86:91] = d.to_bytes(5, 'little')
    b[91:107] = b"extra text here\0"
    crc = zlib.crc32(bytes(b[:107])) ^ (0 if good else 1)
    b[107:111] = struct.pack('<I', crc)
    return bytes(b)
S = lambda mode, **k: frame(0x73, 0xC0, 0, setup_body(mode, **k))
W = lambda seg, rc=0xC0: frame(0x77, rc, seg)
F = frame(0x66, 0xC0)
def tick(tenths): return b"\0" + bytes([tenths])
def check(pieces_bytes):
    # The target cuts the rest at '\n' and reads "\0<k>" at a piece's start
    # as time: a frame must not put a 0 byte right after a 0x0A.
    return b"\n\0" not in pieces_bytes
seeds = {
  "download_mode0_to_the_end": S(0) + W(0) + W(1) + W(2) + F,
  "download_mode1_to_the_end": S(1) + b"".join(W(i) for i in range(7)) + F,
  "download_phone_asks_for_a_segment_again": S(0) + W(0) + W(0, 0xCB) + W(1) + W(1) + W(2) + F,
  "download_command_request_and_acknowledge": S(0) + frame(0x44, 0xB0) + frame(0x64, 0xC0) + W(0) + W(1) + W(2) + F,
  "download_damaged_frames": S(0) + W(0, 0xCA) + frame(0x77, 0xC0, 0, crc_ok=False) + frame(0x77, 0xC0, 0, etx=0x00) + W(5) + W(0) + S(0) + W(1) + frame(0x66, 0xC1) + frame(0x51, 0xC0) + frame(0x77, 0x00, 1) + W(2) + F,
  "download_bad_setup_responses": frame(0x73, 0xC0, 0, setup_body(0, good=False)) + frame(0x73, 0xC0, 0, b"short") + S(0, stack=b"XYZ stack") + W(0),
  "download_response_times_out": S(0) + tick(255) * 8,
  "download_setup_times_out": tick(255) * 8,
  "download_finish_times_out": S(0) + W(0) + W(1) + W(2) + tick(255) * 8,
  "download_answers_before_their_requests": W(0) + F + S(0) + F + S(0) + W(1) + W(0) + W(1) + W(2) + F,
  "download_phone_asks_for_a_segment_beyond_the_image": S(0) + W(0) + W(9, 0xCB),
  "download_phone_asks_again_and_again": S(0) + W(1, 0xCB) * 7 + tick(255) * 4,
  # Every code a phone may put in a response, and letters no response carries.
  # (Four refusals at most per seed: the fifth retransmission is the last.)
  "download_response_codes_1": S(0) + b"".join(W(0, rc) for rc in [0xB1, 0xC1, 0xC2, 0xC3]) + W(0) + W(1) + W(2) + F,
  "download_response_codes_2": S(0) + b"".join(W(0, rc) for rc in [0xC4, 0xC5, 0xC6, 0xC7]) + W(0) + W(1) + W(2) + F,
  "download_response_codes_3": S(0) + b"".join(W(0, rc) for rc in [0xC8, 0xC9, 0xCC, 0xCD]) + W(0) + W(1) + W(2) + F,
  "download_response_codes_4": S(0) + b"".join(W(0, rc) for rc in [0xCE, 0xCF, 0xD0]) + W(0) + W(1) + W(2) + F,
  "download_requests_echoed": S(0) + frame(0x53, 0xB0) + frame(0x57, 0xB0) + frame(0x44, 0xC0) + W(0) + W(1) + W(2) + F,
}
for name, rest in seeds.items():
    data = bytes([15]) + rest
    if not check(rest): print("split trouble:", name)
    open(os.path.join(out, name), "wb").write(data)

# The AT dialogue: each step's other answers. The first byte picks the
# entry: 0..2 a port search after n lines, 3 + n an upgrade after n lines of
# the lead-in (15: in download mode).
SEARCH = lambda n: n
UPGRADE = lambda n: 3 + n
at = {
  "at_first_command_error_then_other_lines": (UPGRADE(0), b"\r\nERROR\r\nsomething else\r\nOK\r\n"),
  "at_hwver_error": (UPGRADE(1), b"ERROR\r\nOK\r\n"),
  "at_hwver_without_tag": (UPGRADE(1), b"SA0A1234567 V1.2.3\r\nOK\r\n"),
  "at_hwver_unreadable": (UPGRADE(1), b"what\r\nOK\r\n"),
  "at_hwver_confirmation_awaited": (UPGRADE(2), b"pending\r\nOK\r\n"),
  "search_hwver_answer": (SEARCH(1), b"+HWVER: SA0A1234567 V1.2.3\r\nOK\r\n"),
  "search_hwver_confirmed": (SEARCH(2), b"OK\r\n"),
  "at_emergency_stack": (UPGRADE(3), b"EMERGENCY\r\nOK\r\n"),
  "at_stack_confirmation_awaited": (UPGRADE(4), b"pending\r\nOK\r\n"),
  "at_nv_other_lines_and_short_nv": (UPGRADE(5), b"pending\r\nNV_VER1\nOK\r\n"),
  "at_nv_same_as_image": (UPGRADE(5), b"NV_VER1.03\r\nOK+SYSVer:ZRM_v2.15_ML_KQ\r\n"),
  "at_nv_update_awaited": (UPGRADE(6), b"pending\r\nOK\r\n"),
  "at_sysver_unreadable_then_newer_phone": (UPGRADE(7), b"junk\r\nOK+SYSVer:ZRM_v2.17_ML_KQ\r\n"),
  "at_agent_answers_before_the_ok": (UPGRADE(8), b"+UPAPP\r\n+START\r\n"),
  "at_ok_again_while_awaiting_the_reset": (UPGRADE(9), b"OK\r\n\x00\x64"),
  "at_agent_silent_after_the_reset": (UPGRADE(10), b"\x00\xff\x00\xff\x00\xff\x00\xff\x00\xff\x00\xff"),
  "at_upgrade_refused_then_started": (UPGRADE(11), b"other\r\nERROR\r\n\x00\x0bERROR\r\n+START\r\n"),
  "at_upgrade_refused_for_good": (UPGRADE(11), b"ERROR\r\n\x00\x0b" * 11 + b"ERROR\r\n"),
  "at_upgrade_refused_twice_at_once": (UPGRADE(11), b"ERROR\r\nERROR\r\n\x00\x0b+START\r\n"),
  "at_nv_cut_by_its_line_end": (UPGRADE(5), b"NV_VER1\r\nOK\r\n"),
  "at_start_missing": (UPGRADE(11), b"\x00\xff\x00\xff"),
  "at_version_steps_silent": (UPGRADE(5), b"\x00\xff\x00\xff\x00\xff"),
}
for name, (entry, rest) in at.items():
    open(os.path.join(out, name), "wb").write(bytes([entry]) + rest)
