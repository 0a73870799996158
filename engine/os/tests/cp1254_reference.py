# Reference for the UTF-8 to Windows-1254 conversion: python3's own UTF-8 decoder and cp1254
# codec. Each input line is a hex byte string; each output line is the strict result (hex, or
# "-" when refused) and the lenient one, a space between.
import codecs
import sys

# The seven bytes cp1254 leaves unassigned stand for the C1 controls of the same value.
EXTRA = {chr(b): bytes([b]) for b in (0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E)}


def one_byte_at_a_time(error):
    # A malformed sequence costs its first byte; decoding starts again at the next one.
    return ("\ufffd", error.start + 1)


codecs.register_error("tavrix_one_byte", one_byte_at_a_time)


def encode(text, strict):
    out = bytearray()
    for ch in text:
        try:
            out += EXTRA.get(ch) or ch.encode("cp1254")
        except UnicodeEncodeError:
            if strict:
                return None
            out += b"?"
    return bytes(out)


with open(sys.argv[1]) as lines:
    for line in lines:
        data = bytes.fromhex(line.strip())
        try:
            strict = encode(data.decode("utf-8"), True)
        except UnicodeDecodeError:
            strict = None
        lenient = encode(data.decode("utf-8", "tavrix_one_byte"), False)
        print(("-" if strict is None else strict.hex() or "=") + " " + (lenient.hex() or "="))
