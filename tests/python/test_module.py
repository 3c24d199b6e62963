import ostrel


def test_module_docstring():
    assert ostrel.__doc__.startswith("Reading and writing World of Warcraft client files")
