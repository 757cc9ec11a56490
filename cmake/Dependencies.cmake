# Debian packages the libraries link.  Numeric and integrator archives are
# linked statically into every library and kept hidden.
set(QIN_LIBDIR /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
if(NOT CMAKE_LIBRARY_ARCHITECTURE)
  set(QIN_LIBDIR /usr/lib/x86_64-linux-gnu)
endif()

function(qin_find_archive var name)
  find_file(${var} NAMES ${name} PATHS ${QIN_LIBDIR} ${QIN_LIBDIR}/lapack ${QIN_LIBDIR}/blas NO_DEFAULT_PATH)
  if(NOT ${var})
    message(FATAL_ERROR "${name} not found: run scripts/install-deps.sh")
  endif()
endfunction()

qin_find_archive(QIN_LAPACK_A liblapack_pic.a)
qin_find_archive(QIN_BLAS_A libblas.a)
qin_find_archive(QIN_CVODE_A libsundials_cvode.a)
qin_find_archive(QIN_NVECSERIAL_A libsundials_nvecserial.a)
qin_find_archive(QIN_SUNMATDENSE_A libsundials_sunmatrixdense.a)
qin_find_archive(QIN_SUNLSDENSE_A libsundials_sunlinsoldense.a)
qin_find_archive(QIN_SUNNLSNEWTON_A libsundials_sunnonlinsolnewton.a)
qin_find_archive(QIN_SUNNLSFIXED_A libsundials_sunnonlinsolfixedpoint.a)
qin_find_archive(QIN_SUNGENERIC_A libsundials_generic.a)
# The sparse LU of the Newton matrix and its orderings.
qin_find_archive(QIN_KLU_A libklu.a)
qin_find_archive(QIN_AMD_A libamd.a)
qin_find_archive(QIN_COLAMD_A libcolamd.a)
qin_find_archive(QIN_BTF_A libbtf.a)
qin_find_archive(QIN_SSCONFIG_A libsuitesparseconfig.a)

find_library(QIN_GFORTRAN NAMES gfortran libgfortran.so.5 PATHS ${QIN_LIBDIR})
find_library(QIN_MATIO NAMES matio PATHS ${QIN_LIBDIR})
find_path(QIN_UTHASH_INCLUDE uthash.h)
find_path(QIN_CVODE_INCLUDE cvode/cvode.h)
find_path(QIN_KLU_INCLUDE klu.h PATH_SUFFIXES suitesparse)
if(NOT QIN_MATIO OR NOT QIN_UTHASH_INCLUDE OR NOT QIN_CVODE_INCLUDE OR NOT QIN_GFORTRAN OR NOT QIN_KLU_INCLUDE)
  message(FATAL_ERROR "dependencies missing: run scripts/install-deps.sh")
endif()

# SUNDIALS, LAPACK and BLAS as one link group; our own dlamch_ and xerbla_
# come from qin_core, which is linked first.
set(QIN_NUMERIC_ARCHIVES
    ${QIN_CVODE_A} ${QIN_SUNLSDENSE_A} ${QIN_SUNMATDENSE_A} ${QIN_SUNNLSNEWTON_A} ${QIN_SUNNLSFIXED_A}
    ${QIN_NVECSERIAL_A} ${QIN_SUNGENERIC_A} ${QIN_KLU_A} ${QIN_AMD_A} ${QIN_COLAMD_A} ${QIN_BTF_A} ${QIN_SSCONFIG_A}
    ${QIN_LAPACK_A} ${QIN_BLAS_A})
set(QIN_SYSTEM_LIBS ${QIN_MATIO} ${QIN_GFORTRAN} m dl pthread)
