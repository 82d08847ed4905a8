# Sourced: the run-time options of the sanitizers for the tests and the fuzz harnesses.
# Every finding ends the program with an error; leaks are checked.
_sanitizers_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Leaks of third-party libraries only; see lsan.supp for each one and why.
export LSAN_OPTIONS="suppressions=${_sanitizers_dir}/lsan.supp:print_suppressions=0"
unset _sanitizers_dir
