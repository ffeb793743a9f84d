# Compiler settings shared by every target of the project.
add_library(showpulse_common INTERFACE)
target_compile_features(showpulse_common INTERFACE cxx_std_20)
target_compile_definitions(showpulse_common INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CONTEXTLESS_CONNECT
    QT_NO_FOREACH
    QT_NO_KEYWORDS
    QT_USE_QSTRINGBUILDER)
target_compile_options(showpulse_common INTERFACE -Wall -Wextra -Wpedantic)

if(SHOWPULSE_SANITIZE)
    target_compile_options(showpulse_common INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(showpulse_common INTERFACE -fsanitize=address,undefined)
endif()

# The hardening a Debian system expects of its executables and libraries: checked string and
# memory calls where the compiler can see the sizes, stack protection, and a read-only
# relocation table bound at start. The sanitizers check more on their own.
if(NOT SHOWPULSE_SANITIZE)
    target_compile_options(showpulse_common INTERFACE
        $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2> -fstack-protector-strong)
    target_link_options(showpulse_common INTERFACE LINKER:-z,relro LINKER:-z,now)
endif()
