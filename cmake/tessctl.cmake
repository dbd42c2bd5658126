# Link helpers. The shipped editions carry gRPC, protobuf and absl inside them so that
# self-update can replace one file; tests and tools use the shared libraries to link fast.
file(GLOB TESSCTL_ABSL_ARCHIVES /usr/lib/x86_64-linux-gnu/libabsl_*.a /usr/lib/*/libabsl_*.a)
set(TESSCTL_ABSL_LIBS "")
foreach(a IN LISTS TESSCTL_ABSL_ARCHIVES)
  get_filename_component(n ${a} NAME_WE)
  string(REGEX REPLACE "^lib" "" n ${n})
  list(APPEND TESSCTL_ABSL_LIBS -l${n})
endforeach()
list(REMOVE_DUPLICATES TESSCTL_ABSL_LIBS)

function(tessctl_link_static target)
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  target_link_libraries(${target} PRIVATE
    -Wl,--start-group -Wl,-Bstatic
    -lgrpc++ -lgrpc -lgpr -lupb -laddress_sorting -lcares -lprotobuf ${TESSCTL_ABSL_LIBS}
    -Wl,-Bdynamic -Wl,--end-group
    -lssl -lcrypto -lz -lpthread -ldl -lrt)
endfunction()

function(tessctl_link_shared target)
  pkg_check_modules(TESSCTL_GRPCPP REQUIRED grpc++ protobuf)
  target_link_libraries(${target} PRIVATE ${TESSCTL_GRPCPP_LINK_LIBRARIES} -lpthread -ldl)
endfunction()
