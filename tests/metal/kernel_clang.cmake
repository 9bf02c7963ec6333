# The kernel source through clang with Metal's address spaces made real
# (clang/metal_stdlib). VARIANTE "echt" compiles the file as it is and must
# pass; every other variant is the file with one deliberate mistake, made
# here by a textual edit so it follows the source, and must fail with the
# expected diagnostic.
#   cmake -DCLANG=... -DQUELLE=... -DSHADER=... -DPRAELUDIUM=... -DZIEL=... -DVARIANTE=... -P kernel_clang.cmake
file(READ ${QUELLE} text)

# Each variant: the text to find, its replacement, and what clang must say.
# (Arguments, not lists: the texts hold semicolons.)
function(variante name alt neu fehler)
  if(VARIANTE STREQUAL name)
    set(alt "${alt}" PARENT_SCOPE)
    set(neu "${neu}" PARENT_SCOPE)
    set(erwartet "${fehler}" PARENT_SCOPE)
  endif()
endfunction()
variante(geraet_als_thread "inline float4 quelleBei(device const float4* q"
         "inline float4 quelleBei(thread const float4* q"
         "cannot pass pointer to address space '__global' as a pointer to address space '__private'")
variante(gruppe_als_geraet "threadgroup float* kopieA = zeile;" "device float* kopieA = zeile;"
         "with an lvalue of type '__local float")
variante(gruppe_ausserhalb_kernel "inline float fensterSkala(int r) {\n"
         "inline float fensterSkala(int r) {\n    threadgroup float zwischen[4];\n"
         "non-kernel function variable cannot be declared in local address space")
variante(gruppe_im_programm "using namespace metal;\n" "using namespace metal;\nthreadgroup float zwischen[4];\n"
         "program scope variable must reside in global or constant address space")
variante(double "float skala = fensterSkala(r);" "double skala = fensterSkala(r);"
         "use of type 'double' requires cl_khr_fp64 support")
variante(hypot "return sqrt(a * a + dy * dy) / u.rNorm;" "return hypot(a, dy) / u.rNorm;"
         "use of undeclared identifier 'hypot'")
variante(swizzle "begrenzt(v.z), begrenzt(v.w)" "begrenzt(v.z), begrenzt(v.a)" "no member named 'a'")

if(NOT VARIANTE STREQUAL "echt")
  if(NOT DEFINED alt)
    message(FATAL_ERROR "unbekannte Variante ${VARIANTE}")
  endif()
  string(FIND "${text}" "${alt}" stelle)
  if(stelle EQUAL -1)
    message(FATAL_ERROR "${VARIANTE}: '${alt}' steht nicht mehr im Quelltext")
  endif()
  string(REPLACE "${alt}" "${neu}" text "${text}")
endif()
set(datei ${ZIEL}/${VARIANTE}.metal)
file(WRITE ${datei} "${text}")

# Metal's compiler defines __METAL_VERSION__; vl_typen.h then takes the
# kernel types. fp64 off: Metal has no double.
execute_process(
  COMMAND ${CLANG} -x clcpp -cl-std=CLC++ -cl-no-stdinc -Xclang -cl-ext=-cl_khr_fp64 -D__METAL_VERSION__=300
          -I ${PRAELUDIUM} -I ${SHADER} -fsyntax-only -ffp-contract=off -Werror -Wall -Wextra -Wdouble-promotion
          -Wfloat-conversion -Wshadow -Wno-unknown-attributes ${datei}
  RESULT_VARIABLE ergebnis
  OUTPUT_VARIABLE ausgabe
  ERROR_VARIABLE ausgabe)
if(VARIANTE STREQUAL "echt")
  if(NOT ergebnis EQUAL 0)
    message(FATAL_ERROR "clang weist den Kernel-Quelltext zurück:\n${ausgabe}")
  endif()
else()
  if(ergebnis EQUAL 0)
    message(FATAL_ERROR "${VARIANTE}: clang übersetzt den Fehler")
  endif()
  string(FIND "${ausgabe}" "${erwartet}" gefunden)
  if(gefunden EQUAL -1)
    message(FATAL_ERROR "${VARIANTE}: erwartet '${erwartet}', clang sagt:\n${ausgabe}")
  endif()
  string(REGEX MATCH "error: [^\n]*" erste "${ausgabe}")
  message(STATUS "${VARIANTE}: ${erste}")
endif()
