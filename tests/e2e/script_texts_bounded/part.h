/* Answers 1 when id contains "area", even at offset 0. */
return istrstr(id, "area") >= 0;
