# Removes the C++ default arguments ("short VendorID = 0x2b9f,") from the interface methods of
# the header that widl writes. widl writes the default of a VARIANT parameter as a plain 0,
# which no compiler takes, and a method cannot keep the defaults of the parameters before it
# without that one; the type library keeps every default for the hosts that apply them.
# Usage: cmake -DHEADER=<file> -P drop_default_arguments.cmake
file(READ ${HEADER} text)
string(REGEX REPLACE "([A-Za-z_][A-Za-z0-9_]*) = [^,)\n]+([,)])" "\\1\\2" text "${text}")
file(WRITE ${HEADER} "${text}")
