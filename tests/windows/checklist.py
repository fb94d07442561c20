"""A list of named checks that goes on past a failure, so one run shows every fault."""

failures = []


def check(condition, what, detail=""):
    if condition:
        print(f"ok    {what}")
    else:
        failures.append(what)
        print(f"FAIL  {what}{': ' + str(detail) if detail != '' else ''}")
    return condition
