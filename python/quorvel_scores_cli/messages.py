"""What the command says: its name, its failures and its warnings, one line each."""

from __future__ import annotations

import sys

PROG = "quorvel-scores"


class Failure(Exception):
    """A failure to report as one line: the file concerned and the reason."""

    def __init__(self, subject: str, reason: str) -> None:
        super().__init__(f"{subject}: {reason}")
        self.subject = subject
        self.reason = reason

    def line(self) -> str:
        return f"{PROG}: {self.subject}: {self.reason}"


class UsageError(Exception):
    """Options that cannot go together; reported with the usage, exit status 2."""

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message


def warning_line(message: str) -> str:
    return f"{PROG}: warning: {message}"


def warn(message: str) -> None:
    print(warning_line(message), file=sys.stderr)


def report(failure: Failure) -> None:
    print(failure.line(), file=sys.stderr)
