"""What the command says: its name, its failures and its warnings, one line each.

Every line is shown with its control characters escaped (a file name holding an
escape sequence or a line break shows as ``\\x1b`` or ``\\n``), so a message is one
line and cannot act on the terminal.
"""

from __future__ import annotations

import re
import sys

PROG = "quorvel-scores"

_CONTROL = re.compile(r"[\x00-\x1f\x7f-\x9f]")


def bar(done: int, total: int, width: int = 30) -> str:
    """A progress bar's text: "[#####.....] DONE/TOTAL"."""
    filled = width * done // max(total, 1)
    return f"[{'#' * filled}{'.' * (width - filled)}] {done}/{total}"


def shown(text: str) -> str:
    """TEXT with its control characters written as escapes (repr-style: ``\\x1b``, ``\\n``)."""
    return _CONTROL.sub(lambda m: repr(m.group(0))[1:-1], text)


class Failure(Exception):
    """A failure to report as one line: the file concerned and the reason.

    STATUS is the exit status: 1, or 2 for a usage-style failure found while running
    (a hint to give another option).
    """

    def __init__(self, subject: str, reason: str, status: int = 1) -> None:
        super().__init__(f"{subject}: {reason}")
        self.subject = subject
        self.reason = reason
        self.status = status

    def text(self) -> str:
        """Subject and reason, escaped: one line."""
        return shown(f"{self.subject}: {self.reason}")

    def line(self) -> str:
        return f"{PROG}: {self.text()}"


class UsageError(Exception):
    """Options that cannot go together; reported with the usage, exit status 2."""

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message


def warning_line(message: str) -> str:
    return shown(f"{PROG}: warning: {message}")


def warn(message: str) -> None:
    print(warning_line(message), file=sys.stderr)


def report(failure: Failure) -> None:
    print(failure.line(), file=sys.stderr)
