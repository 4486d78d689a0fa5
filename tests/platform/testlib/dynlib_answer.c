/* A tiny library for the dynamic-library tests: one exported function and one exported number. */
int zpx_test_answer(void)
{
    return 42;
}

int zpx_test_number = 7;
