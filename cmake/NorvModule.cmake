# Plug-in modules: "<name>.nrv", loaded by the framework from its plug-in
# folder. Installed with the package, so that other projects build their
# modules exactly as this one does:
#
#   find_package(Norv CONFIG REQUIRED)
#   norv_add_module(MyModule MyModule.cpp)

# Makes a MODULE library target a plug-in module.
function(norv_configure_module name)
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".nrv")
  target_link_libraries(${name} PRIVATE Norv::NrvCore)
  # GCC marks some template and inline statics as "unique" symbols, and a
  # module holding one is never unmapped by dlclose: its static factories
  # would then die at process exit, after the class registry.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -fno-gnu-unique)
  endif()
endfunction()

function(norv_add_module name)
  add_library(${name} MODULE ${ARGN})
  norv_configure_module(${name})
endfunction()
