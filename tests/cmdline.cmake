# cmdline.cmake - golden sessions of the example command tool: typed on
# standard input, and read as a script through the file-name constructor.
if(TARGET cmdtool)
  qz_add_golden(cmdline/session cmdtool)
  qz_add_golden(cmdline/script cmdtool)
  qz_add_golden(cmdline/missing-script cmdtool)
endif()
