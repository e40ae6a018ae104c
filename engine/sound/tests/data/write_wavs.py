"""Writes the WAV fixtures of the sound tests with Python's wave module."""
import struct
import sys
import wave


def write(path, channels, width, rate, frames):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(frames)


folder = sys.argv[1]
# 8-bit PCM is unsigned: 0x80 is silence.
write(folder + "/mono8.wav", 1, 1, 22050, bytes([0x80, 0xFF, 0x00, 0x90, 0x10]))
write(folder + "/mono16.wav", 1, 2, 11025, struct.pack("<5h", 1000, -1000, 32767, -32768, 0x1234))
write(folder + "/stereo8.wav", 2, 1, 22050, bytes([0x80, 0x80, 0x90, 0x90]))
write(folder + "/wide24.wav", 1, 3, 22050, bytes(9))
