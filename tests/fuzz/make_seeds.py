#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus (corpus/): a few host scripts in the
format fuzz_host.cpp reads, each reaching one area of the interface."""
import os
import struct

F64, S32, S16, F32, F64ALT, ACCEPT = 0x02, 0x04, 0x08, 0x20, 0x40, 0x01


def header(resolution=1, rate=44100, announced=512, pin_setting=0):
    return struct.pack('<BiHB', resolution, rate, announced, pin_setting)


def set_param(index, value, silent=1):
    raw = value if isinstance(value, bytes) else value
    return struct.pack('<BBb', 0, index + 1, silent) + raw.ljust(60, b'\0')


def i32(v):
    return struct.pack('<i', v)


def f64(*v):
    return struct.pack('<%dd' % len(v), *v)


def pin_format(flags, count):
    return struct.pack('<IiiI', 0, flags, 0, count)


def process(frames, in_flags=F64, out_flags=F64, pins=3, ext=0.0, seed=1, level=40):
    return struct.pack('<BHBBBdHB', 1, frames, in_flags, out_flags, pins, ext, seed, level)


START = b'\x02'


def seeds():
    yield 'plain', header() + START + process(512) + process(1000) + process(0)
    yield 'formats', header(resolution=2) + START + b''.join(
        process(700, i, o, seed=n) for n, (i, o) in enumerate(
            [(S16, F32), (S32, F64ALT), (F32, S16), (F64ALT | S16, S32), (0x11, F64), (F64, 0x90)]))
    yield 'params', header() + START + b''.join([
        set_param(7, f64(0.5), 0), set_param(9, f64(-6.0)), set_param(11, f64(0.3)), set_param(10, i32(1)),
        set_param(6, f64(-0.5, 0.25, 0.1)), set_param(8, f64(-24.0, 6.0, 0.0)), set_param(2, i32(1), 0),
        set_param(1, i32(1)), set_param(12, f64(2.0)), set_param(13, i32(5))]) + process(900)
    yield 'resize', header() + START + set_param(3, i32(4096)) + set_param(5, i32(64)) + process(2048) + \
        set_param(3, i32(1024)) + set_param(4, i32(100)) + process(1500) + set_param(5, i32(1)) + process(2048)
    yield 'extval', header() + START + b''.join(
        process(300, pins=15, ext=v, seed=n) for n, v in enumerate(
            [3.0, -0.25, float('nan'), float('inf'), -float('inf'), 5e-324, -10.0]))
    yield 'pintype', header(announced=64) + START + set_param(0, pin_format(F64, 17)) + process(2048) + \
        set_param(0, pin_format(ACCEPT | S16, 16)) + set_param(0, pin_format(ACCEPT | F32, 3000)) + process(2000)
    yield 'rates', header(rate=0) + START + process(2048) + b'\x03' + i32(48000) + b'\x01' + process(2048) + \
        b'\x03' + i32(-5) + b'\x01' + process(1024) + b'\x02' + b'\x02' + process(512)
    yield 'queries', header(pin_setting=3) + b'\x07' + b'\x05\x00' + b'\x05\x0d' + b'\x05\xff' + \
        b'\x06\x02\x01\x0c' + f64(1.0) + b'\x06\x02\x01\x0d' + f64(-1.0) + b'\x04' + i32(9) + b'\x01' + START + \
        process(256) + b'\x07'


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')
    os.makedirs(out, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
