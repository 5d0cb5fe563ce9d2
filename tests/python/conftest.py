"""Settings for the whole test run."""

import signal

# The preview tests stop `watch` with SIGINT, as Ctrl-C would. A run started in the
# background of a non-interactive shell inherits SIGINT as ignored, and every child
# would inherit that in turn and never stop: restore the default for the children
# (a Python handler, unlike an ignored signal, is not passed on to them).
if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)
