// Runs EPUBCheck on many books in one Java start (each start costs seconds): the
// arguments are pairs of a book and the path of its JSON report; prints each book's
// exit status and name. Run by tst_epubcheck through Java's source launcher.
import com.adobe.epubcheck.tool.EpubChecker;

public class EpubcheckBatch {
    public static void main(String[] args) {
        for (int i = 0; i + 1 < args.length; i += 2) {
            int status = new EpubChecker().run(new String[] {args[i], "--quiet", "--json", args[i + 1]});
            System.out.println(status + " " + args[i]);
        }
    }
}
