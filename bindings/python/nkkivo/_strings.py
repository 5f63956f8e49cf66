"""Strings across the boundary: str (as UTF-8) or bytes in, bytes out, and
str out with bytes that are not UTF-8 kept as surrogate escapes."""


def to_bytes(text, what):
    if isinstance(text, str):
        data = text.encode("utf-8", "surrogateescape")
    elif isinstance(text, (bytes, bytearray, memoryview)):
        data = bytes(text)
    else:
        raise TypeError(f"{what} must be str or bytes, not {type(text).__name__}")
    if b"\0" in data:
        raise ValueError(f"{what} must not contain a NUL byte")
    return data


def to_str(data):
    return None if data is None else data.decode("utf-8", "surrogateescape")
