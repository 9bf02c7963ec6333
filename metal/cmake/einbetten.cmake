# Writes the kernel source, with the shared record header in place of its
# include line, as a NUL-terminated string into a C++ file.
# -DQUELLE=<.metal> -DKOPF=<vl_typen.h> -DZIEL=<.cpp>
file(READ "${QUELLE}" text)
file(READ "${KOPF}" kopf)
string(REPLACE "#include \"vl_typen.h\"\n" "${kopf}" text "${text}")
string(FIND "${text}" ")zvl\"" stoert)
if(NOT stoert EQUAL -1)
  message(FATAL_ERROR "${QUELLE} contains the raw string delimiter )zvl\"")
endif()
file(WRITE "${ZIEL}.neu"
  "// Generated from ${QUELLE}; do not edit.\n"
  "#include \"kerne.h\"\n\n"
  "namespace zevuva::metal {\n\n"
  "const char* kernelQuelltext() {\n"
  "    static const char text[] = R\"zvl(${text})zvl\";\n"
  "    return text;\n"
  "}\n\n"
  "}  // namespace zevuva::metal\n")
file(COPY_FILE "${ZIEL}.neu" "${ZIEL}" ONLY_IF_DIFFERENT)
